// Shredding handed to external commands: a real shredder (srm) leaves nothing
// of a folder on the disk; a command that cannot start or fails is an error
// and keeps the file; many files never run more than a few commands at once.

#include "FaultFixtures.h"

#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TreeSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using faults::contentMarkers;
using faults::expectOnDisk;
using faults::leftOnDisk;
using testsupport::CliResult;
using testsupport::failureLine;
using testsupport::FsType;
using testsupport::LoopImage;
using testsupport::MarkerPlanter;
using testsupport::runCli;
using testsupport::SiblingTree;
using testsupport::TempDir;
using testsupport::TreeSnapshot;

namespace
{

// Formats a finished run for assertion messages: the exit code, then everything the command wrote
// to stderr.
std::string describe(const CliResult& run)
{
    return "exit " + std::to_string(run.exitCode) + ", stderr:\n" + run.err;
}

} // namespace

// Plants a folder holding three files of 20000, 70000 and 4096 bytes, one of them in a subfolder,
// on an ext4 loop image. It proves their markers reached the raw image, hands the folder to the
// CLI with srm as the external shredder, and then checks the raw image for every marker. The test
// is skipped when findTool cannot locate srm.
TEST(ExternalSrm, FolderLeavesNothingOnTheDisk)
{
    const fs::path srm = testsupport::findTool("srm");
    if (srm.empty()) {
        GTEST_SKIP() << "srm is not installed (secure-delete)";
    }
    LoopImage image(FsType::Ext4, faults::kImageSize);
    FAULTS_MOUNT_OR_SKIP(image);
    MarkerPlanter planter;
    // Built beside the named folder and given the planter; an empty changes() afterwards shows
    // that nothing outside the folder was touched.
    SiblingTree sibling(image.mountPoint(), &planter);
    const fs::path folder = planter.plantFolder(image.mountPoint(), "handed");
    planter.plantFile(folder, "one", 20000);
    planter.plantFile(planter.plantFolder(folder, "sub"), "two", 70000);
    planter.plantFile(folder, "three", 4096);
    const auto markers = contentMarkers(planter.itemsUnder(folder));
    // expectOnDisk unmounts, counts each marker on the raw image and mounts again. An empty
    // leftOnDisk at the end therefore means overwritten, not never written.
    ASSERT_NO_FATAL_FAILURE(expectOnDisk(image, markers));

    // The template is passed through as one argument, and %s stands for the path of each file the
    // CLI hands over.
    const CliResult run = runCli({"shred", "--quiet", "--external-file", srm.string() + " -f %s", folder.string()});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_FALSE(fs::exists(folder)) << "exit 0 means gone when the command returns";
    EXPECT_EQ(sibling.changes(), "");
    // Kept last because leftOnDisk unmounts the image and leaves it unmounted.
    EXPECT_EQ(leftOnDisk(image, markers), "");
}

// One failing command: name becomes the test-name suffix, commandTemplate goes to --external-file,
// and reason is matched against the file's failure line.
struct BadCommand
{
    const char* name;
    std::string commandTemplate;
    std::string reason; ///< a regular expression the message must match
};

class ExternalCommandFails : public ::testing::TestWithParam<BadCommand>
{
};

// Writes one 5000-byte file and snapshots its folder. The run with the bad command must exit 1,
// its failure line for the file must match the case's reason, and neither the folder nor the
// sibling tree may change.
TEST_P(ExternalCommandFails, IsAnErrorAndKeepsTheFile)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path file = testsupport::writeFile(dir / "given" / "file.txt", std::string(5000, 'g'));
    const TreeSnapshot before = TreeSnapshot::take(dir / "given");

    const CliResult run = runCli({"shred", "--quiet", "--external-file", GetParam().commandTemplate, file.string()});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    // The reason is searched only in what failureLine returns for this file's path, not in the
    // whole of stderr.
    const std::string line = failureLine(run.err, file.string());
    EXPECT_TRUE(std::regex_search(line, std::regex(GetParam().reason))) << "stderr:\n" << run.err;
    EXPECT_EQ(before.diff(TreeSnapshot::take(dir / "given")), "");
    EXPECT_EQ(sibling.changes(), "");
}

// NotInstalled names a program that does not exist, so the message must carry strerror(ENOENT) as
// this C library words it. ExitsWithFailure runs /bin/false, which exits 1. The \b keeps "status
// 12" or "code 10" from matching where "status 1" is wanted.
INSTANTIATE_TEST_SUITE_P(Commands, ExternalCommandFails,
                         ::testing::Values(BadCommand{"NotInstalled", "/nonexistent %s", std::strerror(ENOENT)},
                                           BadCommand{"ExitsWithFailure", "/bin/false %s", "(status|code) 1\\b"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Hands 200 small files to a shell script that records how many of its own runs are alive at once,
// then checks that the peak stays under a bound tied to the machine's hardware threads.
TEST(ExternalConcurrency, ManyFilesRunOnlyAFewCommandsAtOnce)
{
    TempDir dir;
    SiblingTree sibling(dir.path());
    const fs::path folder = dir / "many";
    for (int i = 0; i < 200; ++i) {
        testsupport::writeFile(folder / ("f" + std::to_string(i)), "data " + std::to_string(i));
    }
    // Each run notes how many runs are going on at its start, waits a little
    // and then removes its file, as a shredder would.
    const fs::path log = dir / "log";
    // running/ holds one empty entry per live run, named by that shell's PID ($$). It is created
    // before the run because the script never creates it.
    fs::create_directories(log / "running");
    // ls | wc -l counts the entries after the run's own touch, so each line of counts is at least
    // 1. The 0.05 s sleep keeps runs alive long enough to overlap. The script deletes $1 so that
    // the CLI sees each file gone, as after a real shredder.
    const fs::path script = testsupport::writeFile(dir / "record.sh", "d='" + log.string() +
                                                                          "'\n"
                                                                          "touch \"$d/running/$$\"\n"
                                                                          "ls \"$d/running\" | wc -l >> \"$d/counts\"\n"
                                                                          "sleep 0.05\n"
                                                                          "rm -f \"$1\"\n"
                                                                          "rm -f \"$d/running/$$\"\n");

    // Run through /bin/sh, so the script needs no execute permission.
    const CliResult run =
        runCli({"shred", "--quiet", "--external-file", "/bin/sh " + script.string() + " %s", folder.string()});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_FALSE(fs::exists(folder));
    // Let stray runs end before the folder is cleaned up.
    EXPECT_TRUE(testsupport::eventually([&] { return fs::is_empty(log / "running"); }));

    std::istringstream counts(testsupport::readFile(log / "counts"));
    int most = 0;
    int runs = 0;
    // Each whitespace-separated number counts as one run, and most keeps the largest.
    for (int n = 0; counts >> n; ++runs) {
        most = std::max(most, n);
    }
    // One line per command started: each of the 200 files got exactly one run.
    EXPECT_EQ(runs, 200);
    // hardware_concurrency may return 0, so it is raised to at least 1, giving a floor of 4. With
    // 8 hardware threads the limit is 2*8+2 = 18.
    const int limit = 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 2;
    EXPECT_LE(most, limit) << "commands running at once";
    EXPECT_EQ(sibling.changes(), "");
}
