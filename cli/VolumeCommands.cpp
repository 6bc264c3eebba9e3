// The volume subcommands: drives, wipe-free, slack and device.

#include "Arguments.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "Options.h"
#include "Output.h"
#include "ProgressBar.h"
#include "Report.h"
#include "RunSession.h"
#include "UsageErrors.h"

#include "support/platform/Platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli
{
namespace
{
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1048576;

// --- drives -------------------------------------------------------------------

int runDrives(platform::Volumes& volumes)
{
    const auto drives = volumes.fixedDrives();
    if (!drives.ok()) {
        printError("cannot read the mount table: " + platform::errorText(drives.error));
        return kExitFailure;
    }
    // The Drive Wipe tab's figures: whole MiB, remainder dropped; used space
    // is total minus all free space (reserved blocks count as free), and 0
    // when nothing is available to the caller.
    std::printf("%-24s %12s %12s %12s  %-20s %s\n", "MOUNT", "FREE_MIB", "USED_MIB", "TOTAL_MIB", "DEVICE", "TYPE");
    for (const auto& drive : drives.value) {
        const std::uint64_t used = drive.freeBytes > 0 && drive.totalBytes >= drive.totalFreeBytes
                                       ? drive.totalBytes - drive.totalFreeBytes
                                       : 0;
        std::printf("%-24s %12llu %12llu %12llu  %-20s %s\n", printableText(drive.mountPoint.string()).c_str(),
                    static_cast<unsigned long long>(drive.freeBytes / kMiB),
                    static_cast<unsigned long long>(used / kMiB),
                    static_cast<unsigned long long>(drive.totalBytes / kMiB), printableText(drive.device).c_str(),
                    printableText(drive.fsType).c_str());
    }
    return kExitSuccess;
}

// --- wipe-free ----------------------------------------------------------------

struct WipeFreeOptions
{
    CommonOptions common;
    std::vector<std::string> folders;
    bool metadata = true;
    ReportFiles report; ///< --report FILE, --certificate FILE
};

/// Records a drive's facts as a wipe of its free space begins: where it lies
/// and its free space then.
session::RecordedItem& startFreeSpaceItem(platform::Volumes& volumes, RunReport& report, const fs::path& folder)
{
    session::RecordedItem& item = report.record().items.emplace_back(session::freeSpaceItem(volumes, folder));
    item.started = session::RecordClock::now();
    return item;
}

/// After a wipe: tells the drive under folder that its free blocks hold
/// nothing, so flash storage may drop them (where the file system can trim).
void trimFreeSpace(platform::Volumes& volumes, const fs::path& folder, bool quiet)
{
    const platform::SysResult<std::uint64_t> trimmed = volumes.trimFreeSpace(folder);
    if (trimmed.ok() && !quiet) {
        printError(quotePath(folder) + ": " + std::to_string(trimmed.value / kMiB) +
                   " MiB of free space trimmed: the drive may drop those blocks");
    }
}

int runWipeFree(platform::Platform& os, const WipeFreeOptions& options)
{
    if (anyEmptyName(options.folders)) {
        return usageError("an empty name ('') is no mount point or folder; nothing was done", "wipe-free");
    }
    RunReport report(os, options.report, "wipe-free", options.common);
    if (!report.open()) {
        return kExitFailure;
    }
    TShredder shredder(os);
    applyCommonOptions(options.common, shredder);
    shredder.WipeFreeMetadata = options.metadata;
    RunSession session(os, options.common.quiet);
    std::vector<fs::path> folders;
    for (const std::string& argument : options.folders) {
        folders.push_back(drivePath(argument));
    }
    noteFlashStorage(os, folders);
    ExitTally tally;
    for (const fs::path& folder : folders) {
        if (tally.stopped()) {
            report.notStarted(folder, "free-space");
            continue;
        }
        session::RecordedItem& item = startFreeSpaceItem(os, report, folder);
        // What the engine refuses outright (a read-only file system) it words
        // whole, the folder named.
        if (shredder.FreeSpaceMayBeOverwritten(folder) != srSuccess) {
            printError(printableText(shredder.LastError()));
            session::endItem(item, srError, shredder.LastError());
            tally.add(srError);
            continue;
        }
        const TShredResult result = shredder.OverwriteDriveFreeSpace(folder, options.common.quiet);
        session::endItem(item, result, shredder.LastError());
        session.endItem(result);
        // The engine names the step that failed and the system's reason.
        if (result == srError || result == srDataMaySurvive) {
            printError(quotePath(folder) + ": " + printableText(shredder.LastError()));
        } else if (result == srUserCancel || session.cancelled()) {
            printError("cancelled while wiping the free space of " + quotePath(folder) +
                       "; its temporary files were removed, later folders were not touched");
        } else {
            trimFreeSpace(os, folder, options.common.quiet);
        }
        tally.add(session.cancelled() && result == srSuccess ? srUserCancel : result);
    }
    return report.finish(tally.status(), session.cancelled());
}

// --- slack --------------------------------------------------------------------

struct SlackOptions
{
    CommonOptions common;
    std::vector<std::string> files;
    std::string drive;
    bool driveGiven = false; ///< --drive was on the command line, even with ''
    ReportFiles report;      ///< --report FILE, --certificate FILE
};

void printNotTreated(const std::vector<fs::path>& files)
{
    if (files.empty()) {
        return;
    }
    finishProgressLine();
    std::cout << TShredder::SlackFailuresTitle() << '\n';
    for (const auto& file : files) {
        std::cout << "  " << quotePath(file) << '\n';
    }
    std::cout.flush();
}

/// Records the folder's run and each file it could not treat.
void recordFolderSlack(session::RecordedItem& folder, RunReport& report, TShredResult result, const std::string& reason,
                       const std::vector<fs::path>& notTreated)
{
    session::endItem(folder, notTreated.empty() || result != srSuccess ? result : srError,
                     notTreated.empty() ? reason
                                        : std::to_string(notTreated.size()) +
                                              (notTreated.size() == 1 ? " file" : " files") + " could not be treated");
    for (const fs::path& file : notTreated) {
        session::RecordedItem& item = report.startItem(file, "slack");
        session::endItem(item, srError, "its slack could not be treated");
    }
}

/// Slack of every file in drive and the folders below it, on its file system.
int slackOfFolder(platform::Platform& os, const fs::path& drive, TShredder& shredder, RunSession& session,
                  RunReport& report)
{
    session::RecordedItem& item = report.startItem(drive, "folder-slack");
    item.disk = session::diskOf(os, drive);
    platform::SysError error = 0;
    if (!os.openFolder(drive, error)) {
        reportItemFailure("treat the file slack of", drive, platform::errorText(error));
        session::endItem(item, srError, platform::errorText(error));
        return kExitFailure;
    }
    // What the engine refuses outright (a read-only file system) it words
    // whole, the folder named.
    if (shredder.AllFileSlacksMayBeOverwritten(drive) != srSuccess) {
        printError(printableText(shredder.LastError()));
        session::endItem(item, srError, shredder.LastError());
        return kExitFailure;
    }
    // The files the run could not treat are this command's output and decide
    // its exit status. --quiet only hides the bar.
    const TShredResult result = shredder.OverwriteAllFileSlacks(drive, false);
    const std::vector<fs::path>& notTreated = shredder.SlackFailures();
    recordFolderSlack(item, report, result, shredder.LastError(), notTreated);
    session.endItem(result);
    printNotTreated(notTreated);
    if (result == srUserCancel || session.cancelled()) {
        printError("cancelled while treating the file slack of " + quotePath(drive));
        return kExitCancelled;
    }
    // A run that stopped early may have listed nothing: its reason is
    // then the only word of it.
    if (result != srSuccess && notTreated.empty()) {
        printError(quotePath(drive) + ": " +
                   printableText(shredder.LastError().empty() ? "the run did not complete" : shredder.LastError()));
    }
    ExitTally tally;
    tally.add(notTreated.empty() ? result : srError);
    return tally.status();
}

/// Slack of each of files, in the order given, until Ctrl-C.
int slackOfFiles(platform::Files& os, const std::vector<std::string>& files, TShredder& shredder,
                 const RunSession& session, RunReport& report)
{
    std::vector<fs::path> notTreated;
    ExitTally tally;
    for (const std::string& argument : files) {
        const fs::path file = argumentPath(argument);
        if (session.cancelled()) {
            tally.add(srUserCancel);
            report.notStarted(file, "slack");
            continue;
        }
        session::RecordedItem& item = report.startItem(file, "slack");
        if (const auto info = os.itemInfo(file); info.ok() && info.value.regularFile && info.value.size >= 0) {
            item.size = static_cast<std::uint64_t>(info.value.size);
        }
        // The engine refuses a file on a read-only file system too.
        const std::string reason = shredder.OverwriteFileSlack(file) ? std::string() : shredder.LastError();
        session::endItem(item, reason.empty() ? srSuccess : srError, reason);
        if (!reason.empty()) {
            reportItemFailure("treat the slack of", file, reason);
            notTreated.push_back(file);
        }
        tally.add(reason.empty() ? srSuccess : srError);
    }
    printNotTreated(notTreated);
    return tally.status();
}

int runSlack(platform::Platform& os, const SlackOptions& options)
{
    if (options.driveGiven && options.drive.empty()) {
        return usageError("--drive needs a folder, not an empty name (''); nothing was done", "slack");
    }
    if (anyEmptyName(options.files)) {
        return usageError("an empty name ('') is no file; nothing was done", "slack");
    }
    if (options.drive.empty() && options.files.empty()) {
        return usageError("name the files whose slack to overwrite, or give --drive FOLDER", "slack");
    }
    RunReport report(os, options.report, "slack", options.common);
    if (!report.open()) {
        return kExitFailure;
    }
    TShredder shredder(os);
    applyCommonOptions(options.common, shredder);
    RunSession session(os, options.common.quiet);
    std::vector<fs::path> named;
    for (const std::string& file : options.files) {
        named.push_back(argumentPath(file));
    }
    noteFlashStorage(os, options.drive.empty() ? named : std::vector<fs::path>{drivePath(options.drive)});
    const int status = !options.drive.empty() ? slackOfFolder(os, drivePath(options.drive), shredder, session, report)
                                              : slackOfFiles(os, options.files, shredder, session, report);
    return report.finish(status, session.cancelled());
}

// --- device -------------------------------------------------------------------

struct DeviceOptions
{
    CommonOptions common;
    std::optional<Segment> segment;
    bool yes = false;
    bool discard = false; ///< --discard: every block discarded after the overwrite
    std::string device;
    ReportFiles report; ///< --report FILE, --certificate FILE
};

/// "16 MiB", "4096 bytes", "1049600 bytes (1 MiB)": an amount for the question.
std::string amountText(std::uint64_t bytes)
{
    const std::string mib = std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return mib;
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + (bytes >= kMiB ? " (" + mib + ")" : "");
}

/// The device a run overwrites, as far as it is known before anything is asked.
struct DeviceTarget
{
    fs::path given;                      ///< the name on the command line
    fs::path device;                     ///< the device it names (a link such as /dev/disk/by-id/... followed)
    std::optional<std::uint64_t> length; ///< none when the system does not tell
};

/// Refuses, with its message, what nobody should first confirm and then learn
/// is refused: the engine's verdict (a link that leads nowhere, no block
/// device, a device in use: mounted, swap, held by another device or a loop
/// device) and a segment that starts past the end. Fills in the device the
/// name leads to and its length.
bool refusedBeforeAsking(platform::Volumes& volumes, TShredder& shredder, DeviceTarget& target,
                         const std::optional<Segment>& segment)
{
    if (shredder.DeviceMayBeOverwritten(target.given) != srSuccess) {
        reportItemFailure("overwrite", target.given, printableText(shredder.LastError()));
        return true;
    }
    target.device = shredder.DeviceNamedBy(target.given);
    if (const auto info = volumes.partitionInfo(target.device); info.ok()) {
        target.length = static_cast<std::uint64_t>(info.value.partitionLength);
    }
    if (segment && target.length && segment->offset >= *target.length) {
        reportItemFailure("overwrite", target.given,
                          "the segment starts at or past the end of the device (" + std::to_string(*target.length) +
                              " bytes); nothing was written");
        return true;
    }
    return false;
}

/// Asks for the device name to be typed; true when it was. The question names
/// what will be lost: the whole device, or only the segment (cut at the end
/// of the device).
bool confirmedOnTerminal(const DeviceOptions& options, const DeviceTarget& target)
{
    std::string what = quotePath(target.given);
    if (target.device != target.given) {
        what += " (" + quotePath(target.device) + ")";
    }
    std::string lost;
    if (options.segment) {
        const std::uint64_t offset = options.segment->offset;
        std::uint64_t length = options.segment->length;
        if (target.length) {
            length = std::min(length, *target.length - offset);
        }
        lost = amountText(length) + " of " + what + ", from byte " + std::to_string(offset) + ",";
    } else {
        lost = "Everything on " + what + (target.length ? ", " + amountText(*target.length) + "," : std::string());
    }
    std::cerr << lost << " will be overwritten and cannot be recovered.\n"
              << "Type the device name (" << options.device << ") to go on: " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) || answer != options.device) {
        printError("not confirmed; nothing was written to " + quotePath(target.given));
        return false;
    }
    return true;
}

/// The bytes a complete run overwrites: the whole device, or the segment cut
/// at its end; none when the device's length is not known.
std::optional<std::uint64_t> bytesToOverwrite(const DeviceOptions& options, const DeviceTarget& target)
{
    if (!target.length) {
        return std::nullopt;
    }
    if (!options.segment) {
        return target.length;
    }
    return std::min(options.segment->length, *target.length - options.segment->offset);
}

/// Overwrites the device (or its segment) and words the result.
int overwriteDevice(platform::Console& console, const DeviceOptions& options, const DeviceTarget& target,
                    TShredder& shredder, session::RecordedItem& item)
{
    applyCommonOptions(options.common, shredder);
    if (options.segment) {
        shredder.IntSegmentOffset = options.segment->offset;
        shredder.IntSegmentLength = options.segment->length;
    }
    RunSession session(console, options.common.quiet);
    session.followPasses(shredder);
    const TShredResult result =
        shredder.DestroyDevice(target.device, options.segment.has_value(), options.common.quiet);
    session::endItem(item, result, shredder.LastError());
    if (result == srSuccess || result == srDataMaySurvive) {
        item.disk->bytesOverwritten = bytesToOverwrite(options, target);
    }
    session.endItem(result);
    if (result == srError) {
        reportItemFailure("overwrite", target.given, printableText(shredder.LastError()));
    } else if (result == srDataMaySurvive) {
        reportItem(target.given,
                   shredder.LastError().empty() ? "overwritten, but the old data may survive" : shredder.LastError());
    } else if (result == srUserCancel || session.cancelled()) {
        printError("cancelled while overwriting " + quotePath(target.given) + "; it was overwritten only in part");
    }
    ExitTally tally;
    tally.add(session.cancelled() && result == srSuccess ? srUserCancel : result);
    return tally.status();
}

/// After a complete overwrite: discards every block of the device and says
/// what it returns then; kExitFailure when it cannot discard.
int discardDevice(platform::Volumes& volumes, const DeviceTarget& target)
{
    const platform::SysResult<platform::Volumes::Discarded> discarded = volumes.discardDevice(target.device);
    if (!discarded.ok()) {
        reportItemFailure("discard", target.given,
                          discarded.error == platform::errNotSupported()
                              ? "the device cannot discard its blocks; it was overwritten all the same"
                              : platform::errorText(discarded.error) + "; it was overwritten all the same");
        return kExitFailure;
    }
    const std::string how = discarded.value.secure ? "every block discarded securely" : "every block discarded";
    printError(quotePath(target.given) + ": " + how +
               (discarded.value.readsZeros ? "; it now reads zeros"
                                           : "; it still returns data other than zeros, as a drive that promises "
                                             "nothing for discarded blocks may"));
    return kExitSuccess;
}

int runDevice(platform::Platform& os, const DeviceOptions& options)
{
    if (options.device.empty()) {
        return usageError("an empty name ('') is no block device; nothing was done", "device");
    }
    RunReport report(os, options.report, "device", options.common);
    if (!report.open()) {
        return kExitFailure;
    }
    DeviceTarget target;
    target.given = argumentPath(options.device);
    session::RecordedItem& item = report.startItem(target.given, "device");
    item.disk = session::diskOf(os, target.given);
    TShredder shredder(os);
    if (refusedBeforeAsking(os, shredder, target, options.segment)) {
        session::endItem(item, srError,
                         shredder.LastError().empty() ? "refused; nothing was written" : shredder.LastError());
        return report.finish(kExitFailure, false);
    }
    item.size = target.length;
    noteFlashStorage(os, {target.device});
    if (!options.yes && !confirmedOnTerminal(options, target)) {
        session::endItem(item, srError, "not confirmed; nothing was written");
        return report.finish(kExitFailure, false);
    }
    int status = overwriteDevice(os, options, target, shredder, item);
    if (status == kExitSuccess && options.discard) {
        status = discardDevice(os, target);
    }
    return report.finish(status, ctrlCPressed());
}

const char* const kLimitsText = "\nWhat overwriting cannot reach: file system journals, snapshots, copy-on-write\n"
                                "file systems (btrfs, ZFS) and blocks an SSD keeps aside; on an SSD only the\n"
                                "device's own secure-erase command reaches everything.\n";

/// Registers `drives`: the fixed drives with their space.
void registerDrives(CLI::App& app, CommandContext& context)
{
    CLI::App* drives = app.add_subcommand("drives", "List the fixed drives with their space");
    drives->description("List the fixed drives with their space.\n"
                        "Fixed drives are mounted, writable file systems on non-removable disks; each\n"
                        "shows its mount point, free, used and total space in whole MiB, device and file system.");
    // Only lists: no method, passes or bar to offer.
    setCommandAction(*drives, context, [&os = context.os] { return runDrives(os); });
}

/// Registers `wipe-free`: the free space of file systems.
void registerWipeFree(CLI::App& app, CommandContext& context)
{
    auto wipe = std::make_shared<WipeFreeOptions>();
    CLI::App* wipeFree = app.add_subcommand("wipe-free", "Overwrite the free space of file systems");
    wipeFree->description("Overwrite the free space of file systems.\n"
                          "Fill the free space of each file system with temporary files in a folder\n"
                          "~Tarvolin<n>.tmp, overwrite them with the chosen method and shred them again,\n"
                          "so the remains of files deleted earlier are gone. Give a mount point, or any\n"
                          "folder you can write on the file system (the temporary folder is made there).\n"
                          "Run as root to reach the blocks reserved for root as well. Folders left by an\n"
                          "interrupted run, in that folder or in the root of its file system, are removed\n"
                          "first.");
    wipeFree->footer(std::string("\nExamples:\n"
                                 "  tarvolin-cli wipe-free /\n"
                                 "  tarvolin-cli wipe-free --method zeros /home /media/data\n"
                                 "  tarvolin-cli wipe-free ~/tmp\n") +
                     kLimitsText + "\n" + exitStatusHelpText());
    addCommonOptions(*wipeFree, wipe->common);
    addVerifyOption(*wipeFree, wipe->common);
    wipeFree->add_flag("--metadata", wipe->metadata,
                       "Also overwrite what the file system keeps of deleted files outside the free space: "
                       "unused NTFS file records, the ext4 journal (as root); on by default");
    wipeFree->add_flag_callback(
        "--no-metadata", [wipe] { wipe->metadata = false; }, "Overwrite only the free space");
    addReportOption(*wipeFree, wipe->report);
    requireArgument(
        wipeFree->add_option("MOUNT", wipe->folders, "Mount points or writable folders")->type_name("MOUNT..."),
        "name at least one mount point or folder whose free space to overwrite");
    namesAfterDoubleDash(*wipeFree);
    setCommandAction(*wipeFree, context, [&os = context.os, wipe] { return runWipeFree(os, *wipe); });
}

/// Registers `slack`: the slack after the end of files.
void registerSlack(CLI::App& app, CommandContext& context)
{
    auto slackOptions = std::make_shared<SlackOptions>();
    CLI::App* slack = app.add_subcommand("slack", "Overwrite the slack after the end of files");
    slack->description("Overwrite the slack after the end of files.\n"
                       "The slack of a file is the bytes between the end of a file and the end of\n"
                       "its last cluster, which may still hold data of older files. Length, contents,\n"
                       "last-write time and permissions stay as they were. With --drive, every file\n"
                       "in that folder and the folders below it is treated; give the mount point to\n"
                       "treat the whole file system. The files that could not be treated are printed\n"
                       "on stdout.");
    slack->footer(std::string("\nExamples:\n"
                              "  tarvolin-cli slack letter.odt\n"
                              "  tarvolin-cli slack --drive /media/usb\n") +
                  kLimitsText + "\n" + exitStatusHelpText());
    addCommonOptions(*slack, slackOptions->common);
    CLI::Option* driveOption =
        slack
            ->add_option("--drive", slackOptions->drive,
                         "Treat every file in this folder and below it on its file system (its mount point:\n"
                         "the whole file system)")
            ->type_name("FOLDER");
    addReportOption(*slack, slackOptions->report);
    slack->add_option("FILE", slackOptions->files, "Files to treat")->type_name("FILE...")->excludes(driveOption);
    namesAfterDoubleDash(*slack);
    setCommandAction(*slack, context, [&os = context.os, slackOptions, driveOption] {
        slackOptions->driveGiven = driveOption->count() > 0;
        return runSlack(os, *slackOptions);
    });
}

/// Registers `device`: a whole block device.
void registerDevice(CLI::App& app, CommandContext& context)
{
    auto deviceOptions = std::make_shared<DeviceOptions>();
    CLI::App* device = app.add_subcommand("device", "Overwrite a whole block device");
    device->description("Overwrite a whole block device.\n"
                        "Overwrite a block device (a disk, partition or loop device) from its first byte\n"
                        "to its last, or only a segment of it. The device must not be mounted or in use.\n"
                        "Asks you to type the device name first, unless --yes is given.");
    device->footer(std::string("\nExamples:\n"
                               "  tarvolin-cli device /dev/sdb\n"
                               "  tarvolin-cli device --method zeros --yes /dev/loop3\n"
                               "  tarvolin-cli device --segment 0:1M /dev/sdb1\n"
                               "  tarvolin-cli device --discard /dev/nvme0n1\n") +
                   kLimitsText + "\n" + exitStatusHelpText());
    addCommonOptions(*device, deviceOptions->common);
    addVerifyOption(*device, deviceOptions->common);
    CLI::Option* segment = addSegmentOption(*device, deviceOptions->segment);
    device
        ->add_flag("--discard", deviceOptions->discard,
                   "After the overwrite, discard every block of the device (a secure discard where the device\n"
                   "supports it), so that flash storage drops its copies, and read back that it returns zeros")
        ->excludes(segment);
    device->add_flag("-y,--yes", deviceOptions->yes, "Do not ask for confirmation");
    addReportOption(*device, deviceOptions->report);
    requireArgument(device->add_option("DEVICE", deviceOptions->device, "The block device")->type_name("DEVICE"),
                    "name the block device to overwrite, such as /dev/sdb or /dev/loop3");
    setCommandAction(*device, context, [&os = context.os, deviceOptions] { return runDevice(os, *deviceOptions); });
}

} // namespace
} // namespace cli

void registerVolumeCommands(CLI::App& app, cli::CommandContext& context)
{
    cli::registerDrives(app, context);
    cli::registerWipeFree(app, context);
    cli::registerSlack(app, context);
    cli::registerDevice(app, context);
}
