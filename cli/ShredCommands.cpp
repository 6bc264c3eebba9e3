// The subcommands `methods` and `shred`.

#include "CliCommon.h"

#include <cstdint>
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

/// True when path names the root folder itself ("/", "/.", "/tmp/..", ...);
/// a link to it is not the folder (shredding removes only the link).
bool isRootFolder(const std::filesystem::path& path)
{
    std::error_code ec;
    return !std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) &&
           std::filesystem::equivalent(path, "/", ec);
}
struct ShredOptions
{
    CommonOptions common;
    std::vector<std::string> paths; // argv bytes, never converted
    bool keep = false;
    std::optional<Segment> segment;
    std::optional<std::int32_t> bufferSize;
    std::string externalFile;
    std::string externalDir;
    bool filesThenDirs = false;
};

int runMethods()
{
    std::cout << methodTableText();
    return kExitSuccess;
}

int runShred(const ShredOptions& options)
{
    TShredder shredder;
    applyCommonOptions(options.common, shredder);
    if (options.segment) {
        shredder.IntSegmentOffset = options.segment->offset;
        shredder.IntSegmentLength = options.segment->length;
    }
    if (options.bufferSize) {
        shredder.IntFileBufferSize = *options.bufferSize;
    }
    const bool external = !options.externalFile.empty() || !options.externalDir.empty();
    if (external) {
        shredder.FileDirUseInt = false;
        shredder.ExtFileExe = options.externalFile;
        shredder.ExtDirExe = options.externalDir;
    }
    shredder.ExtShredFilesThenDir = options.filesThenDirs;

    RunSession session(options.common.quiet);
    session.followPasses(shredder);
    ExitTally tally;
    std::optional<std::filesystem::path> cancelledAt;
    for (const std::string& argument : options.paths) {
        if (tally.stopped()) {
            break;
        }
        const std::filesystem::path path(argument);
        const ItemCheck before(path);
        if (isRootFolder(path)) {
            // As rm does: nobody means to destroy the whole system by a slip
            // such as "shred $DIR/" with DIR unset.
            reportItemFailure("shred", path, "it is the root folder; destroying the whole system is refused");
            tally.add(srError);
            continue;
        }
        const TShredResult result =
            shredder.DestroyFileOrDir(path, options.segment.has_value(), options.common.quiet, options.keep);
        session.endItem(result);
        if (result == srError && options.keep && before.isLink()) {
            reportItemFailure("shred", path, "it is a symbolic link; what it points to is never overwritten");
        } else if (result == srError && external && options.externalFile.empty() && before.exists() &&
                   !before.isDirectory()) {
            reportItemFailure("shred", path, "it is a file and no --external-file command was given");
        } else if (result == srError) {
            reportItemFailure("shred", path, before.reasonForError());
        } else if (result == srUserCancel || session.cancelled()) {
            cancelledAt = path;
        }
        tally.add(result);
    }
    if (cancelledAt) {
        printError("cancelled while shredding " + quotePath(*cancelledAt) +
                   " (it may be overwritten only in part); later items were not touched");
    }
    return tally.status();
}

const char* const kShredDescription =
    "Overwrite and delete files and folders.\n\n"
    "Overwrite files with the chosen method, then wear away their names, lengths and\n"
    "time stamps and delete them. A folder is destroyed with everything in it.\n"
    "Items are treated in the order given; after a failure the next item is still\n"
    "tried, after Ctrl-C none is. A symbolic link is removed itself: what it points\n"
    "to is never touched. The root folder / is refused.";

std::string shredFooter()
{
    return "\nExamples:\n"
           "  tarvolin-cli shred secret.pdf old-letters/\n"
           "  tarvolin-cli shred --method gutmann tax-2019.ods\n"
           "  tarvolin-cli shred --method zeros --passes 3 --keep disk.img\n"
           "  tarvolin-cli shred --segment 0:1M --keep --method random disk.img\n"
           "  tarvolin-cli shred -- -name-with-leading-dash\n"
           "  tarvolin-cli shred --external-file '/usr/bin/srm -f %s' notes.txt\n"
           "\nMethods:\n" +
           methodTableText() +
           "\nExternal commands:\n"
           "  With --external-file or --external-dir the items are handed to that command\n"
           "  instead of being overwritten here. TEMPLATE is split into words (double\n"
           "  quotes group a word); %s inside a word becomes the item's full path, passed\n"
           "  as one argument. No shell runs the command, so a file name can never become\n"
           "  a command. The command is started and not waited for; whether it worked\n"
           "  is not checked.\n"
           "\nWhat overwriting cannot reach: copies in file system journals, snapshots\n"
           "and backups, copy-on-write file systems (btrfs, ZFS) and blocks an SSD has\n"
           "moved aside. Wipe free space or the whole device for those.\n\n" +
           exitStatusHelpText();
}
} // namespace
} // namespace cli

void registerShredCommands(CLI::App& app, cli::CommandContext& context)
{
    using namespace cli;
    CLI::App* methods = app.add_subcommand("methods", "List the overwrite methods with their passes");
    methods->description("List the overwrite methods: name for --method, number of passes, title.\n"
                         "Methods named with N passes repeat their data --passes times.");
    setCommandAction(*methods, context, runMethods);

    auto options = std::make_shared<ShredOptions>();
    CLI::App* shred = app.add_subcommand("shred", "Overwrite and delete files and folders");
    shred->description(kShredDescription);
    shred->footer(shredFooter());
    addCommonOptions(*shred, options->common);
    shred->add_flag("-k,--keep", options->keep, "Overwrite only: keep the files (with their names) afterwards");
    addSegmentOption(*shred, options->segment);
    shred
        ->add_option_function<std::string>(
            "--buffer-size",
            [options](const std::string& text) {
                constexpr std::uint64_t kLargest = 1u << 30;
                const auto bytes = parseByteCount(text);
                if (!bytes || *bytes < 1 || *bytes > kLargest) {
                    throw CLI::ValidationError("--buffer-size needs a number of bytes from 1 to 1G (it may end in K, "
                                               "M or G), not " +
                                               quotePath(text));
                }
                options->bufferSize = static_cast<std::int32_t>(*bytes);
            },
            "Bytes written at a time, 1 to 1G (default 1M; may end in K, M or G)")
        ->type_name("BYTES");
    CLI::Option* externalFile =
        shred
            ->add_option("--external-file", options->externalFile,
                         "Hand each file to this command instead of overwriting it here (see below)")
            ->type_name("TEMPLATE");
    shred
        ->add_option("--external-dir", options->externalDir,
                     "Hand each folder to this command instead of destroying it here (see below)")
        ->type_name("TEMPLATE");
    shred
        ->add_flag("--files-then-dirs", options->filesThenDirs,
                   "With external commands: hand a folder's files one by one to the\n"
                   "--external-file command, then its folders to the --external-dir command")
        ->needs(externalFile);
    requireArgument(shred->add_option("PATH", options->paths, "Files and folders to destroy")->type_name(""),
                    "name at least one file or folder to shred");
    setCommandAction(*shred, context, [options] { return runShred(*options); });
}
