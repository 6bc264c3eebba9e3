// The external commands of a run: how many run at once, what each is given,
// and which failure is told. A double of the processes facet alone stands in
// for the system: nothing is really started.

#include "engine/ExternalCommands.h"
#include "tests/support/ForwardingPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

/// Starts nothing: records each command, counts the ones not waited for yet,
/// and ends each with the status given for its item (0 unless listed).
class FakeProcesses : public platform::Processes
{
  public:
    std::vector<std::vector<std::string>> started;
    std::map<std::string, int> statusOf; ///< by the command's last argument
    std::vector<std::string> refused;    ///< items whose command cannot start
    int running = 0;
    int mostAtOnce = 0;

    platform::SysError startDetached(const std::vector<std::string>&) override { return platform::errNotSupported(); }

    std::unique_ptr<platform::Process> startProcess(const std::vector<std::string>& argv,
                                                    platform::SysError& error) override
    {
        if (std::find(refused.begin(), refused.end(), argv.back()) != refused.end()) {
            error = platform::errNotFound();
            return nullptr;
        }
        started.push_back(argv);
        mostAtOnce = std::max(mostAtOnce, ++running);
        const auto status = statusOf.find(argv.back());
        return std::make_unique<Ended>(*this, status == statusOf.end() ? 0 : status->second);
    }

  private:
    class Ended : public platform::Process
    {
      public:
        Ended(FakeProcesses& owner, int status) : m_owner(owner), m_status(status) {}
        platform::SysResult<int> wait() override
        {
            --m_owner.running;
            return {m_status, 0};
        }

      private:
        FakeProcesses& m_owner;
        int m_status;
    };
};

TEST(ExternalJobs, AtMostTheLimitRunAtOnceAndTheFirstFailureIsTold)
{
    FakeProcesses processes;
    testsupport::ForwardingFiles files;
    processes.statusOf["/gone/b"] = 3;
    processes.refused = {"/gone/c"};

    engine::ExternalJobs jobs(processes, files, 2);
    EXPECT_TRUE(jobs.start("shred-it --fast %s", "/gone/a"));
    EXPECT_TRUE(jobs.start("shred-it --fast %s", "/gone/b"));
    EXPECT_FALSE(jobs.start("shred-it --fast %s", "/gone/c")); // waits for a first, then cannot start
    EXPECT_TRUE(jobs.start("shred-it --fast %s", "/gone/d"));
    EXPECT_FALSE(jobs.finish());

    EXPECT_EQ(processes.mostAtOnce, 2);
    EXPECT_EQ(processes.running, 0) << "every command was waited for";
    // The item itself is given, as one argument, where it has no other name.
    const std::vector<std::vector<std::string>> expected = {
        {"shred-it", "--fast", "/gone/a"}, {"shred-it", "--fast", "/gone/b"}, {"shred-it", "--fast", "/gone/d"}};
    EXPECT_EQ(processes.started, expected);
    // c failed before b's status was known: the first failure is c's.
    EXPECT_EQ(jobs.firstItem(), fs::path("/gone/c"));
    EXPECT_NE(jobs.firstError().find("could not be started"), std::string::npos) << jobs.firstError();
}

TEST(ExternalJobs, AFailedStatusIsToldWithTheProgramAndItsStatus)
{
    FakeProcesses processes;
    testsupport::ForwardingFiles files;
    processes.statusOf["/gone/x"] = 7;

    engine::ExternalJobs jobs(processes, files, 4);
    EXPECT_TRUE(jobs.start("wipe-tool %s", "/gone/x"));
    EXPECT_FALSE(jobs.finish());
    EXPECT_EQ(jobs.firstItem(), fs::path("/gone/x"));
    EXPECT_NE(jobs.firstError().find("'wipe-tool' exited with status 7"), std::string::npos) << jobs.firstError();

    engine::ExternalJobs none(processes, files, 4);
    EXPECT_FALSE(none.start("", "/gone/y"));
    EXPECT_NE(none.firstError().find("the command is empty"), std::string::npos) << none.firstError();
}

} // namespace
