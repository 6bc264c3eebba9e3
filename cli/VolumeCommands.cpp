// The volume subcommands: drives, wipe-free, slack and device.

#include "CliCommon.h"

#include "support/KVBi18n.h"
#include "support/Seams.h"
#include "support/platform/Platform.h"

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

/// True when path lies on a file system mounted read-only (false when that
/// cannot be told: the run then reports what it meets).
bool onReadOnlyFileSystem(const fs::path& path)
{
    const auto readOnly = platform::current().onReadOnlyFileSystem(path);
    return readOnly.ok() && readOnly.value;
}

// --- drives -------------------------------------------------------------------

int runDrives()
{
    const auto drives = platform::current().fixedDrives();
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
};

int runWipeFree(const WipeFreeOptions& options)
{
    TShredder shredder;
    applyCommonOptions(options.common, shredder);
    shredder.WipeFreeMetadata = options.metadata;
    RunSession session(options.common.quiet);
    ExitTally tally;
    for (const std::string& argument : options.folders) {
        if (tally.stopped()) {
            break;
        }
        const fs::path folder = drivePath(argument);
        if (onReadOnlyFileSystem(folder)) {
            printError(quotePath(folder) + " is on a read-only file system; its free space cannot be overwritten");
            tally.add(srError);
            continue;
        }
        const TShredResult result = shredder.OverwriteDriveFreeSpace(folder, options.common.quiet);
        session.endItem(result);
        // The engine names the step that failed and the system's reason.
        if (result == srError || result == srDataMaySurvive) {
            printError(quotePath(folder) + ": " + printableText(shredder.LastError()));
        } else if (result == srUserCancel || session.cancelled()) {
            printError("cancelled while wiping the free space of " + quotePath(folder) +
                       "; its temporary files were removed, later folders were not touched");
        }
        tally.add(session.cancelled() && result == srSuccess ? srUserCancel : result);
    }
    return tally.status();
}

// --- slack --------------------------------------------------------------------

struct SlackOptions
{
    CommonOptions common;
    std::vector<std::string> files;
    std::string drive;
};

void printNotTreated(const std::vector<fs::path>& files)
{
    if (files.empty()) {
        return;
    }
    finishProgressLine();
    std::cout << Translate("The following files could not have their slack space shredded:") << '\n';
    for (const auto& file : files) {
        std::cout << "  " << quotePath(file) << '\n';
    }
    std::cout.flush();
}

int runSlack(const SlackOptions& options)
{
    if (options.drive.empty() && options.files.empty()) {
        return usageError("name the files whose slack to overwrite, or give --drive MOUNT", "slack");
    }
    TShredder shredder;
    applyCommonOptions(options.common, shredder);
    RunSession session(options.common.quiet);
    std::vector<fs::path> notTreated;

    if (!options.drive.empty()) {
        const fs::path drive = drivePath(options.drive);
        platform::SysError error = 0;
        if (!platform::current().openFolder(drive, error)) {
            reportItemFailure("treat the file slack of", drive, platform::errorText(error));
            return kExitFailure;
        }
        // Else every file would be listed as not treated, and nobody would
        // learn why.
        if (onReadOnlyFileSystem(drive)) {
            printError(quotePath(drive) + " is on a read-only file system; its slack cannot be overwritten");
            return kExitFailure;
        }
        // The engine hands its list to the report seam; collect it here so it
        // becomes this command's output and its exit status. Not silent even
        // with --quiet: the list is the answer, --quiet only hides the bar.
        seams::setFileListReporter(
            [&notTreated](const std::string&, const std::vector<fs::path>& files) { notTreated = files; });
        const TShredResult result = shredder.OverwriteAllFileSlacks(drive, false);
        session.endItem(result);
        printNotTreated(notTreated);
        if (result == srUserCancel || session.cancelled()) {
            printError("cancelled while treating the file slack of " + quotePath(drive));
            return kExitCancelled;
        }
        return notTreated.empty() ? kExitSuccess : kExitFailure;
    }

    ExitTally tally;
    for (const std::string& argument : options.files) {
        if (session.cancelled()) {
            tally.add(srUserCancel);
            break;
        }
        const fs::path file = argumentPath(argument);
        std::string reason;
        if (onReadOnlyFileSystem(file)) {
            reason = "it is on a read-only file system";
        } else if (!shredder.OverwriteFileSlack(file)) {
            reason = shredder.LastError();
        }
        if (!reason.empty()) {
            reportItemFailure("treat the slack of", file, reason);
            notTreated.push_back(file);
        }
        tally.add(reason.empty() ? srSuccess : srError);
    }
    printNotTreated(notTreated);
    return tally.status();
}

// --- device -------------------------------------------------------------------

struct DeviceOptions
{
    CommonOptions common;
    std::optional<Segment> segment;
    bool yes = false;
    std::string device;
};

/// Why a device in use must not be overwritten, naming what uses it:
/// "'/dev/loop3' is mounted at '/mnt/x'; unmount it first".
std::string deviceUseText(const std::string& subject, const fs::path& device, const platform::Platform::DeviceUse& use)
{
    if (!use.mounts.empty()) {
        std::string where;
        const fs::path& mounted = use.mounts.front().device;
        for (const auto& mount : use.mounts) {
            if (mount.device == mounted) {
                where += (where.empty() ? "" : " and ") + quotePath(mount.mountPoint);
            }
        }
        if (mounted != device) {
            return subject + " holds " + quotePath(mounted) + ", which is mounted at " + where + "; unmount it first";
        }
        return subject + " is mounted at " + where + "; unmount it first";
    }
    if (!use.swapAreas.empty()) {
        const fs::path& swap = use.swapAreas.front();
        return subject + (swap == device ? " is" : " holds " + quotePath(swap) + ", which is") +
               " in use as swap space; turn it off first (swapoff)";
    }
    if (!use.holders.empty()) {
        return subject + " is in use by the device " + quotePath(use.holders.front()) +
               " built on it (device-mapper or RAID); remove that first";
    }
    return subject + " is in use by another program";
}

int runDevice(const DeviceOptions& options)
{
    const fs::path given = argumentPath(options.device);
    // /dev/disk/by-id/... names are links; the engine never follows one, so
    // the device they name is handed over instead.
    fs::path device = given;
    if (const auto attrs = platform::current().getAttributes(given);
        attrs.ok() && (attrs.value & platform::attrLink) != 0) {
        const auto target = platform::current().canonicalPath(given);
        if (!target.ok()) {
            reportItemFailure("overwrite", given, "the link leads nowhere");
            return kExitFailure;
        }
        device = target.value;
    }
    if (!IsDevicePath(device)) {
        reportItemFailure("overwrite", given, "not a block device (give one such as /dev/sdb or /dev/loop3)");
        return kExitFailure;
    }
    // Before anything is asked: a mounted device cannot be overwritten, and
    // nobody should first confirm and then learn so.
    if (const auto use = platform::current().deviceUse(device); use.ok() && use.value.inUse()) {
        std::string subject = quotePath(given);
        if (device != given) {
            subject += " (" + quotePath(device) + ")";
        }
        printError(deviceUseText(subject, device, use.value));
        return kExitFailure;
    }
    const auto info = platform::current().partitionInfo(device);
    if (options.segment && info.ok() &&
        options.segment->offset >= static_cast<std::uint64_t>(info.value.partitionLength)) {
        reportItemFailure("overwrite", given,
                          "the segment starts at or past the end of the device (" +
                              std::to_string(info.value.partitionLength) + " bytes); nothing was written");
        return kExitFailure;
    }
    if (!options.yes) {
        std::string what = quotePath(given);
        if (device != given) {
            what += " (" + quotePath(device) + ")";
        }
        if (info.ok()) {
            what += ", " + std::to_string(static_cast<std::uint64_t>(info.value.partitionLength) / kMiB) + " MiB";
        }
        std::cerr << "Everything on " << what << " will be overwritten and cannot be recovered.\n"
                  << "Type the device name (" << options.device << ") to go on: " << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer) || answer != options.device) {
            printError("not confirmed; nothing was written to " + quotePath(given));
            return kExitFailure;
        }
    }

    TShredder shredder;
    applyCommonOptions(options.common, shredder);
    if (options.segment) {
        shredder.IntSegmentOffset = options.segment->offset;
        shredder.IntSegmentLength = options.segment->length;
    }
    RunSession session(options.common.quiet);
    session.followPasses(shredder);
    const TShredResult result = shredder.DestroyDevice(device, options.segment.has_value(), options.common.quiet);
    session.endItem(result);
    ExitTally tally;
    if (result == srError) {
        reportItemFailure("overwrite", given, shredder.LastError());
    } else if (result == srUserCancel || session.cancelled()) {
        printError("cancelled while overwriting " + quotePath(given) + "; it was overwritten only in part");
    }
    tally.add(session.cancelled() && result == srSuccess ? srUserCancel : result);
    return tally.status();
}

const char* const kLimitsText = "\nWhat overwriting cannot reach: file system journals, snapshots, copy-on-write\n"
                                "file systems (btrfs, ZFS) and blocks an SSD keeps aside; on an SSD only the\n"
                                "device's own secure-erase command reaches everything.\n";

} // namespace
} // namespace cli

void registerVolumeCommands(CLI::App& app, cli::CommandContext& context)
{
    using namespace cli;

    auto drivesCommon = std::make_shared<CommonOptions>();
    CLI::App* drives = app.add_subcommand("drives", "List the fixed drives with their space");
    drives->description("List the fixed drives with their space.\n"
                        "Fixed drives are mounted, writable file systems on non-removable disks; each\n"
                        "shows its mount point, free, used and total space in whole MiB, device and file system.");
    addCommonOptions(*drives, *drivesCommon);
    setCommandAction(*drives, context, runDrives);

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
    wipeFree->add_flag("--metadata", wipe->metadata,
                       "Also overwrite what the file system keeps of deleted files outside the free space: "
                       "unused NTFS file records, the ext4 journal (as root); on by default");
    wipeFree->add_flag_callback(
        "--no-metadata", [wipe] { wipe->metadata = false; }, "Overwrite only the free space");
    requireArgument(
        wipeFree->add_option("MOUNT", wipe->folders, "Mount points or writable folders")->type_name("MOUNT..."),
        "name at least one mount point or folder whose free space to overwrite");
    setCommandAction(*wipeFree, context, [wipe] { return runWipeFree(*wipe); });

    auto slackOptions = std::make_shared<SlackOptions>();
    CLI::App* slack = app.add_subcommand("slack", "Overwrite the slack after the end of files");
    slack->description("Overwrite the slack after the end of files.\n"
                       "The slack of a file is the bytes between the end of a file and the end of\n"
                       "its last cluster, which may still hold data of older files. Length, contents,\n"
                       "last-write time and permissions stay as they were. With --drive, every file\n"
                       "of that file system is treated. The files that could not be treated are\n"
                       "printed on stdout.");
    slack->footer(std::string("\nExamples:\n"
                              "  tarvolin-cli slack letter.odt\n"
                              "  tarvolin-cli slack --drive /media/usb\n") +
                  kLimitsText + "\n" + exitStatusHelpText());
    addCommonOptions(*slack, slackOptions->common);
    CLI::Option* driveOption =
        slack->add_option("--drive", slackOptions->drive, "Treat every file of the file system mounted here")
            ->type_name("MOUNT");
    slack->add_option("FILE", slackOptions->files, "Files to treat")->type_name("FILE...")->excludes(driveOption);
    setCommandAction(*slack, context, [slackOptions] { return runSlack(*slackOptions); });

    auto deviceOptions = std::make_shared<DeviceOptions>();
    CLI::App* device = app.add_subcommand("device", "Overwrite a whole block device");
    device->description("Overwrite a whole block device.\n"
                        "Overwrite a block device (a disk, partition or loop device) from its first byte\n"
                        "to its last, or only a segment of it. The device must not be mounted or in use.\n"
                        "Asks you to type the device name first, unless --yes is given.");
    device->footer(std::string("\nExamples:\n"
                               "  tarvolin-cli device /dev/sdb\n"
                               "  tarvolin-cli device --method zeros --yes /dev/loop3\n"
                               "  tarvolin-cli device --segment 0:1M /dev/sdb1\n") +
                   kLimitsText + "\n" + exitStatusHelpText());
    addCommonOptions(*device, deviceOptions->common);
    addSegmentOption(*device, deviceOptions->segment);
    device->add_flag("-y,--yes", deviceOptions->yes, "Do not ask for confirmation");
    requireArgument(device->add_option("DEVICE", deviceOptions->device, "The block device")->type_name("DEVICE"),
                    "name the block device to overwrite, such as /dev/sdb or /dev/loop3");
    setCommandAction(*device, context, [deviceOptions] { return runDevice(*deviceOptions); });
}
