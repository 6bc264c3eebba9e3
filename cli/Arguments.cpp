#include "Arguments.h"

#include <algorithm>
#include <type_traits>

namespace cli
{

void namesAfterDoubleDash(CLI::App& sub)
{
    // CLI11 (2.1) lets "--" end the options only while a positional argument
    // still waits for its first value; once the list has one, "--" hands the
    // rest back to the main command, which reads "--keep" as an option. A
    // hidden argument that never gets a value (the list before it takes
    // every name) keeps one waiting.
    sub.add_option("NAMES-AFTER-DASHES")->group("")->expected(1);
}

bool anyEmptyName(const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.empty(); });
}

namespace
{
template <typename Path> Path pathFromArgument(const std::string& argument)
{
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        return Path(argument); // the bytes as they are, valid UTF-8 or not
    } else {
        return Path(std::u8string(argument.begin(), argument.end()));
    }
}
} // namespace

std::filesystem::path argumentPath(const std::string& argument)
{
    return pathFromArgument<std::filesystem::path>(argument);
}

std::filesystem::path drivePath(const std::string& argument)
{
    std::filesystem::path drive = argumentPath(argument);
    if (drive.has_root_name() && !drive.has_root_directory() && drive.relative_path().empty()) {
        drive += std::filesystem::path::preferred_separator;
    }
    return drive;
}

} // namespace cli
