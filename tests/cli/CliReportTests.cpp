// --report FILE: the JSON document of a real run, checked against every
// field and type doc/report-format.md lists (so the program and its
// description cannot drift apart), its items' results against what happened
// on disk, and the document's presence however the run ends.

#include "support/ChildProcess.h"
#include "support/CliRun.h"
#include "support/LoopImage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::readFile;
using testsupport::runCli;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

/// The fields of one table of doc/report-format.md: name (dotted for nested
/// objects) to its documented type ("string", "integer or null", ...).
using FieldTable = std::map<std::string, std::string>;

/// The tables of doc/report-format.md by section: "run", "item", "disk".
std::map<std::string, FieldTable> documentedFields()
{
    std::ifstream doc(fs::path(TARVOLIN_SOURCE_DIR) / "doc" / "report-format.md");
    std::map<std::string, FieldTable> tables;
    std::string section;
    const std::regex row(R"(^\| `([a-z_.]+)` \| ([a-z ]+) \|)");
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("## The run", 0) == 0) {
            section = "run";
        } else if (line.rfind("## An item", 0) == 0) {
            section = "item";
        } else if (line.rfind("## Where the data lay", 0) == 0) {
            section = "disk";
        } else if (line.rfind("## ", 0) == 0) {
            section.clear();
        }
        std::smatch match;
        if (!section.empty() && std::regex_search(line, match, row)) {
            tables[section][match[1]] = match[2];
        }
    }
    return tables;
}

bool hasType(const json& value, const std::string& type)
{
    const bool orNull = type.size() > 8 && type.substr(type.size() - 8) == " or null";
    if (orNull && value.is_null()) {
        return true;
    }
    const std::string base = orNull ? type.substr(0, type.size() - 8) : type;
    if (base == "string") {
        return value.is_string();
    }
    if (base == "integer") {
        return value.is_number_integer();
    }
    if (base == "array") {
        return value.is_array();
    }
    if (base == "object") {
        return value.is_object();
    }
    return false;
}

/// Every field of table is in object with its documented type, and object
/// (with its nested objects) holds no field the table does not list.
void expectDocumented(const json& object, const FieldTable& table, const std::string& where)
{
    ASSERT_TRUE(object.is_object()) << where;
    for (const auto& [name, type] : table) {
        const json::json_pointer pointer("/" + std::regex_replace(name, std::regex("\\."), "/"));
        ASSERT_TRUE(object.contains(pointer)) << where << ": no field " << name;
        EXPECT_TRUE(hasType(object.at(pointer), type))
            << where << ": " << name << " is not " << type << ": " << object.at(pointer).dump();
    }
    for (const auto& [key, value] : object.items()) {
        const bool listed = table.count(key) > 0;
        const bool parent = value.is_object() && table.lower_bound(key + ".") != table.end() &&
                            table.lower_bound(key + ".")->first.rfind(key + ".", 0) == 0;
        EXPECT_TRUE(listed || parent) << where << ": field " << key << " is not described";
        if (parent) {
            for (const auto& [inner, innerValue] : value.items()) {
                EXPECT_TRUE(table.count(key + "." + inner) > 0)
                    << where << ": field " << key << "." << inner << " is not described";
            }
        }
    }
}

/// The whole document against the description: the run, each item, each disk.
void expectFollowsFormat(const json& report)
{
    const auto tables = documentedFields();
    ASSERT_EQ(tables.size(), 3u) << "doc/report-format.md has the run's, an item's and a disk's table";
    expectDocumented(report, tables.at("run"), "run");
    for (const json& item : report.at("items")) {
        expectDocumented(item, tables.at("item"), "item " + item.value("path", "?"));
        if (item.at("disk").is_object()) {
            expectDocumented(item.at("disk"), tables.at("disk"), "disk of " + item.value("path", "?"));
        }
    }
    const std::regex isoUtc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    EXPECT_TRUE(std::regex_match(report.at("started").get<std::string>(), isoUtc)) << report.at("started");
    EXPECT_TRUE(std::regex_match(report.at("finished").get<std::string>(), isoUtc)) << report.at("finished");
    EXPECT_LE(report.at("started").get<std::string>(), report.at("finished").get<std::string>());
    EXPECT_EQ(report.at("format_version"), 1);
    EXPECT_EQ(report.at("tool").at("name"), "tarvolin-cli");
    const json& verification = report.at("verification");
    EXPECT_TRUE(verification.at("mode") == "off" || verification.at("mode") == "last" ||
                verification.at("mode") == "all")
        << verification;
    EXPECT_EQ(verification.at("result").is_null(), verification.at("mode") == "off") << verification;
}

json readReport(const fs::path& path)
{
    std::ifstream in(path);
    return json::parse(in); // throws, failing the test, when it is no JSON
}

/// The item of report whose path is path.
json itemFor(const json& report, const fs::path& path)
{
    for (const json& item : report.at("items")) {
        if (item.at("path") == path.string()) {
            return item;
        }
    }
    ADD_FAILURE() << "no item " << path << " in " << report.dump(2);
    return json::object();
}

} // namespace

// A tree, a file and a missing name: the document follows the description
// field by field, and each item says what happened to it on disk, the
// missing one with the reason the system gave.
TEST(CliReport, AShredRunsDocumentFollowsTheFormatAndTellsEachItemsResult)
{
    TempDir dir;
    writeFile(dir / "tree" / "a.txt", "alpha");
    writeFile(dir / "tree" / "sub" / "b.bin", std::string(5000, 'b'));
    writeFile(dir / "single.txt", std::string(1234, 's'));
    const testsupport::CliResult run =
        runCli({"shred", "--method", "zeros", "--passes", "2", "--report", "run.json", "tree", "single.txt", "missing"},
               {.cwd = dir.path()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    ASSERT_TRUE(fs::exists(dir / "run.json")) << run.err;
    const json report = readReport(dir / "run.json");
    expectFollowsFormat(report);
    EXPECT_EQ(report.at("command"), "shred");
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(report.at("host").at("name"), host);
    EXPECT_EQ(report.at("user"), ::getpwuid(::geteuid())->pw_name);
    EXPECT_EQ(report.at("method").at("name"), "zeros");
    EXPECT_EQ(report.at("method").at("passes"), 2);
    EXPECT_EQ(report.at("outcome"), "failed");
    ASSERT_EQ(report.at("items").size(), 3u) << report.dump(2);

    const json tree = itemFor(report, dir / "tree");
    EXPECT_EQ(tree.at("kind"), "folder");
    EXPECT_EQ(tree.at("result"), "destroyed");
    EXPECT_EQ(tree.at("message"), "");
    EXPECT_FALSE(fs::exists(dir / "tree"));
    const json single = itemFor(report, dir / "single.txt");
    EXPECT_EQ(single.at("kind"), "file");
    EXPECT_EQ(single.at("size"), 1234);
    EXPECT_EQ(single.at("result"), "destroyed");
    EXPECT_TRUE(single.at("disk").is_null());
    EXPECT_FALSE(fs::exists(dir / "single.txt"));
    const json missing = itemFor(report, dir / "missing");
    EXPECT_EQ(missing.at("result"), "failed");
    EXPECT_EQ(missing.at("message"), std::strerror(ENOENT));
    EXPECT_NE(run.err.find(std::strerror(ENOENT)), std::string::npos) << "the same reason on stderr: " << run.err;
}

// Cancelled while it overwrites its first item, the run still writes its
// document: cancelled, with the item it never came to named as not started
// (and still on disk).
TEST(CliReport, ACancelledRunStillWritesItsDocument)
{
    TempDir dir;
    writeFile(dir / "large.bin", std::string(64u << 20, 'L'));
    writeFile(dir / "later.txt", "must survive");
    testsupport::CliRun cli(
        {"shred", "--method", "gutmann", "--buffer-size", "64K", "--report", "run.json", "large.bin", "later.txt"},
        {.cwd = dir.path()});
    ASSERT_TRUE(testsupport::eventually([&] { return testsupport::processHasOpen(cli.pid(), dir / "large.bin"); }));
    cli.signal(SIGINT);
    const testsupport::CliResult run = cli.wait();
    EXPECT_EQ(run.exitCode, 130) << run.err;
    const json report = readReport(dir / "run.json");
    expectFollowsFormat(report);
    EXPECT_EQ(report.at("outcome"), "cancelled");
    ASSERT_EQ(report.at("items").size(), 2u) << report.dump(2);
    const std::string first = itemFor(report, dir / "large.bin").at("result");
    // Cancelled in a pass after the first, the file is deleted all the same.
    EXPECT_TRUE(first == "cancelled" || (first == "destroyed" && !fs::exists(dir / "large.bin"))) << first;
    const json later = itemFor(report, dir / "later.txt");
    EXPECT_EQ(later.at("result"), "not-started");
    EXPECT_TRUE(later.at("started").is_null());
    EXPECT_EQ(readFile(dir / "later.txt"), "must survive");
}

// A report that cannot be written, or would lie in what the run destroys,
// stops the command before it touches anything, with the reason.
TEST(CliReport, AReportThatCannotBeWrittenStopsTheRunBeforeAnythingIsDestroyed)
{
    TempDir dir;
    fs::create_directory(dir / "a-folder");
    writeFile(dir / "victim" / "keep.txt", "must survive");
    struct Case
    {
        std::string report;
        int status;
        std::string words;
    };
    for (const Case& c : {
             Case{"no-such-folder/run.json", 1,
                  "cannot write the report 'no-such-folder/run.json': " + std::string(std::strerror(ENOENT))},
             Case{"a-folder", 1, "cannot write the report 'a-folder': it is a folder"},
             Case{"victim/run.json", 2, "the report 'victim/run.json' would lie in 'victim', which this run destroys"},
         }) {
        SCOPED_TRACE(c.report);
        const testsupport::CliResult run = runCli({"shred", "--report", c.report, "victim"}, {.cwd = dir.path()});
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(readFile(dir / "victim" / "keep.txt"), "must survive");
        EXPECT_FALSE(fs::exists(dir / "victim" / "run.json"));
    }
}

// A drive and a device: the free space of a loop-mounted file system names
// its file system, mount point and loop device; the whole device names the
// device and its length overwritten. A loop device has no model or serial.
TEST(CliReport, DriveAndDeviceItemsNameWhereTheDataLay)
{
    if (!testsupport::runningAsRoot()) {
        GTEST_SKIP() << "needs root: drives and devices are loop-mounted images";
    }
    testsupport::LoopImage image(testsupport::FsType::Ext4, 16u << 20);
    if (!image.skipReason().empty()) {
        GTEST_SKIP() << image.skipReason();
    }
    ASSERT_TRUE(image.error().empty()) << image.error();
    ASSERT_TRUE(image.mount()) << image.error();
    TempDir dir;
    const fs::path device = image.device();

    const auto wipe = runCli({"wipe-free", "-q", "--method", "zeros", "--report", (dir / "wipe.json").string(),
                              image.mountPoint().string()});
    EXPECT_EQ(wipe.exitCode, 0) << wipe.err;
    const json wiped = readReport(dir / "wipe.json");
    expectFollowsFormat(wiped);
    const json drive = itemFor(wiped, image.mountPoint());
    EXPECT_EQ(drive.at("kind"), "free-space");
    EXPECT_EQ(drive.at("result"), "overwritten");
    const json& disk = drive.at("disk");
    EXPECT_EQ(disk.at("file_system"), "ext4");
    EXPECT_EQ(disk.at("mount_point"), image.mountPoint().string());
    EXPECT_EQ(disk.at("device"), device.string());
    EXPECT_TRUE(disk.at("model").is_null()) << disk.dump();
    EXPECT_TRUE(disk.at("serial").is_null()) << disk.dump();
    EXPECT_GT(disk.at("bytes_overwritten").get<std::uint64_t>(), 0u);
    EXPECT_EQ(disk.at("bytes_overwritten"), drive.at("size"));

    ASSERT_TRUE(image.unmount()) << image.error();
    const auto whole = runCli({"device", "--yes", "-q", "--method", "ones", "--verify", "last", "--report",
                               (dir / "device.json").string(), device.string()});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    const json overwritten = readReport(dir / "device.json");
    expectFollowsFormat(overwritten);
    EXPECT_EQ(overwritten.at("command"), "device");
    EXPECT_EQ(overwritten.at("verification"), json({{"mode", "last"}, {"result", "passed"}}));
    const json item = itemFor(overwritten, device);
    EXPECT_EQ(item.at("kind"), "device");
    EXPECT_EQ(item.at("result"), "overwritten");
    EXPECT_EQ(item.at("size"), 16u << 20);
    const json expectedDisk = {{"file_system", nullptr}, {"mount_point", nullptr}, {"device", device.string()},
                               {"model", nullptr},       {"serial", nullptr},      {"bytes_overwritten", 16u << 20}};
    EXPECT_EQ(item.at("disk"), expectedDisk);
    const std::vector<std::uint8_t> raw = image.readImage();
    EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0xFF; }))
        << "the device holds the ones it was overwritten with";
}
