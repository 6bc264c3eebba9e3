// tarvolin-cli regkey where the system has no registry: it says so, does
// nothing and ends with 1; a command line without a key is a usage error.

#include "support/platform/Registry.h"
#include "tests/support/CliRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(RegKeyCli, WithoutRegistrySaysSoAndFails)
{
    if (platform::nativeRegistry().present()) {
        GTEST_SKIP() << "this system has a registry";
    }
    const struct
    {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"regkey", "HKCU\\Software\\Tarvolin"}, 1, "there is no registry on this system"},
        {{"regkey", "HKCU\\", "HKLM\\SOFTWARE\\x", "nonsense"}, 1, "there is no registry on this system"},
        {{"regkey"}, 2, "name at least one registry key to destroy"},
        {{"regkey", "--method", "zeros", "HKCU\\Software\\Tarvolin"}, 2, "unknown option '--method'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        const testsupport::CliResult result = testsupport::runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
