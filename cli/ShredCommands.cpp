// The subcommands `methods` and `shred`.

#include "Arguments.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "Options.h"
#include "Output.h"
#include "Report.h"
#include "RunSession.h"
#include "UsageErrors.h"

#include "session/Session.h"
#include "session/Words.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli
{
namespace fs = std::filesystem;
namespace
{

// CLI11 fills this while parsing `shred`, and runShred reads it afterwards. registerShred holds it
// in a shared_ptr so the command's action can reach it after registration returns.
struct ShredOptions
{
    CommonOptions common;
    std::vector<std::string> paths; // argv bytes, never converted
    // --keep overwrites without deleting. The external-command options exclude it.
    bool keep = false;
    // --segment. When set, runSettings marks the run segmentOnly and applyShredOptions passes its
    // offset and length to the engine.
    std::optional<Segment> segment;
    // --buffer-size, stored only after it passes the 1..1G check.
    std::optional<std::int32_t> bufferSize;
    // A non-empty --external-file or --external-dir template turns the engine's own overwriting
    // off.
    std::string externalFile;
    std::string externalDir;
    bool filesThenDirs = false;
    bool hardLinks = false;
    /// -x or --cross-mounts; when neither is given the engine's default holds.
    std::optional<bool> oneFileSystem;
    // On by default. --no-names clears it and --names sets it again.
    bool names = true;
    ReportFiles report; ///< --report FILE, --certificate FILE
};

int runMethods()
{
    std::cout << methodTableText();
    return kExitSuccess;
}

/// Hands the options of the command line to the shredder.
void applyShredOptions(const ShredOptions& options, TShredder& shredder)
{
    // The common options (method, passes, verify and others) are applied first, and the
    // shred-specific settings follow.
    applyCommonOptions(options.common, shredder);
    // The segment and buffer size are set only when given, so the engine's own values hold
    // otherwise.
    if (options.segment) {
        shredder.IntSegmentOffset = options.segment->offset;
        shredder.IntSegmentLength = options.segment->length;
    }
    if (options.bufferSize) {
        shredder.IntFileBufferSize = *options.bufferSize;
    }
    // Either template alone turns off internal shredding. Both templates are then handed over, one
    // of them possibly empty.
    const bool external = !options.externalFile.empty() || !options.externalDir.empty();
    if (external) {
        shredder.FileDirUseInt = false;
        shredder.ExtFileExe = options.externalFile;
        shredder.ExtDirExe = options.externalDir;
    }
    // These four settings are assigned on every run, so the parsed values (true or false) replace
    // the engine's defaults even when their flags are absent. oneFileSystem is the exception and
    // is set only when -x or --cross-mounts was given.
    shredder.ExtShredFilesThenDir = options.filesThenDirs;
    shredder.OverwriteHardLinks = options.hardLinks;
    if (options.oneFileSystem) {
        shredder.OneFileSystem = *options.oneFileSystem;
    }
    shredder.CleanNames = options.names;
}

/// The session's settings for a run as the command line asks it: the items
/// in the order given, a cancel (Ctrl-C) ends the run, a failure does not.
session::ShredRunSettings runSettings(const ShredOptions& options)
{
    session::ShredRunSettings settings;
    settings.order = session::RunOrder::AsAdded;
    // Stop::AfterCancel is what makes a failed item go on to the next one while a Ctrl-C ends the
    // run, as the help text promises.
    settings.stop = session::ShredRunSettings::Stop::AfterCancel;
    // A segment run only overwrites part of a file, so the session is told not to treat items as
    // destroyed.
    settings.segmentOnly = options.segment.has_value();
    settings.keepItems = options.keep;
    return settings;
}

/// Ends the item's progress line and names it on stderr when it was not
/// destroyed or the run stops after it, in the session's words.
void reportItemEnd(RunSession& run, const session::ItemOutcome& outcome)
{
    // The progress line is closed first so the item's report starts on a fresh line.
    run.endItem(outcome.result);
    const std::string report = session::words::itemEndReport(outcome.result, outcome.item.reason, outcome.endsRun);
    // An empty report means there is nothing to say about the item, so nothing is printed.
    if (!report.empty()) {
        reportItem(outcome.item.path, report);
    }
}

int runShred(platform::Platform& os, const ShredOptions& options)
{
    // Usage errors are found before anything is opened: an empty argument, then a report or
    // certificate inside an item.
    if (anyEmptyName(options.paths)) {
        return usageError("an empty name ('') is no file or folder; nothing was done", "shred");
    }
    if (const std::string inside = reportInsideItems(options.report, options.paths); !inside.empty()) {
        return usageError(inside, "shred");
    }
    // The report files are opened before the shredder and session exist, so a failure here leaves
    // every item untouched.
    RunReport runReport(os, options.report, "shred", options.common);
    if (!runReport.open()) {
        return kExitFailure;
    }
    TShredder shredder(os);
    applyShredOptions(options, shredder);

    // The engine decides what may be touched and what counts as destroyed,
    // the session runs the items and words the results; this only prints.
    RunSession run(os, options.common.quiet);
    run.followPasses(shredder);
    session::Session session(os);
    std::vector<fs::path> items;
    // items keeps the converted paths in argument order, and each one is queued as given, so the
    // queue order matches the command line.
    for (const std::string& argument : options.paths) {
        items.push_back(argumentPath(argument));
        session.queue.addAsGiven(items.back());
    }
    noteFlashStorage(os, items);
    session::ShredRunHooks hooks;
    // quiet is captured by value.
    hooks.silent = [quiet = options.common.quiet] { return quiet; };
    hooks.itemEnded = [&run](const session::ItemOutcome& outcome) { reportItemEnd(run, outcome); };
    // The session asks this whether to stop. It reads the same flag as the progress dialogs'
    // Cancel.
    hooks.stopRequested = [&run] { return run.cancelled(); };
    session::recordShredItems(hooks, runReport.record(), os, options.keep);
    const session::ShredRunReport report = session.runQueue(shredder, hooks, runSettings(options));
    // Items the run never took are added to the record after the run, with the queue and
    // report.taken.
    session::recordUntouched(runReport.record(), session.queue, report.taken);
    // A stop request overrides the run's own verdict: the exit status becomes Cancelled and the
    // record is marked stopped.
    const bool stopped = ctrlCPressed();
    return runReport.finish(exitStatusOf(stopped ? session::RunVerdict::Cancelled : report.verdict()), stopped);
}

const char* const kShredDescription =
    "Overwrite and delete files and folders.\n\n"
    "Overwrite files with the chosen method, then wear away their names, lengths and\n"
    "time stamps and delete them. A folder is destroyed with everything in it.\n"
    "Items are treated in the order given; after a failure the next item is still\n"
    "tried, after Ctrl-C none is. A symbolic link is removed itself: what it points\n"
    "to is never touched. The root folder / and the names . and .. are refused.\n\n"
    "A file is deleted only after at least one whole pass has overwritten all of\n"
    "it: cancelled in its first pass, or overwritten only in part (--segment), it\n"
    "is kept under its own name. A file with other names (hard links) is left\n"
    "alone unless --hard-links is given. On a file system that writes new data\n"
    "elsewhere (btrfs, ZFS, shared or compressed extents) the run ends with exit\n"
    "status 3: the old data may survive there.";

// The footer is built once, at registration, and includes the method table and the exit-status
// help.
std::string shredFooter()
{
    return "\nExamples:\n"
           "  tarvolin-cli shred secret.pdf old-letters/\n"
           "  tarvolin-cli shred --method gutmann tax-2019.ods\n"
           "  tarvolin-cli shred --method zeros --passes 3 --keep disk.img\n"
           "  tarvolin-cli shred --segment 0:1M --keep --method random disk.img\n"
           "  tarvolin-cli shred --keep --method dod-e photos/\n"
           "  tarvolin-cli shred -- -name-with-leading-dash\n"
           "  tarvolin-cli shred --external-file '/usr/bin/srm -f %s' notes.txt\n"
           "\nMethods:\n" +
           methodTableText() +
           "\nExternal commands:\n"
           "  With --external-file or --external-dir the items are handed to that command\n"
           "  instead of being overwritten here. TEMPLATE is split into words (double\n"
           "  quotes group a word); %s inside a word becomes the item's full path, passed\n"
           "  as one argument. No shell runs the command, so a file name can never become\n"
           "  a command. At most a few commands run at once; each is waited for, and an item\n"
           "  fails when its command cannot start, exits with a status other than 0, or\n"
           "  leaves the item behind. Folders are removed only after every command ended.\n"
           "\nWhat overwriting cannot reach: copies in file system journals, snapshots\n"
           "and backups, copy-on-write file systems (btrfs, ZFS) and blocks an SSD has\n"
           "moved aside. Wipe free space or the whole device for those.\n\n" +
           exitStatusHelpText();
}
/// Registers `methods`: the list of overwrite methods.
void registerMethods(CLI::App& app, CommandContext& context)
{
    CLI::App* methods = app.add_subcommand("methods", "List the overwrite methods with their passes");
    methods->description("List the overwrite methods: name for --method, number of passes, title.\n"
                         "Methods named with N passes repeat their data --passes times.");
    setCommandAction(*methods, context, runMethods);
}

/// Adds to shred the options of what is overwritten and how, and returns
/// --keep (the external commands exclude it).
CLI::Option* addOverwriteOptions(CLI::App& shred, ShredOptions& options)
{
    // keep is returned so that addExternalOptions can make the external templates exclude it.
    CLI::Option* keep =
        shred.add_flag("-k,--keep", options.keep,
                       "Overwrite only: keep the files (with their names) afterwards; in a folder, every file is\n"
                       "overwritten and the folder is kept as it is");
    addSegmentOption(shred, options.segment);
    shred
        .add_option_function<std::string>(
            "--buffer-size",
            [&options](const std::string& text) {
                // 1u << 30 is 1073741824 (1G), the largest size accepted. It is below INT32_MAX,
                // so the cast below cannot overflow.
                constexpr std::uint64_t kLargest = 1u << 30;
                const auto bytes = parseByteCount(text);
                // Text that parseByteCount cannot read is refused, and so are 0 and anything above
                // 1G.
                if (!bytes || *bytes < 1 || *bytes > kLargest) {
                    throw CLI::ValidationError("--buffer-size needs a number of bytes from 1 to 1G (it may end in K, "
                                               "M or G), not " +
                                               quoteText(text));
                }
                options.bufferSize = static_cast<std::int32_t>(*bytes);
            },
            "Bytes written at a time, 1 to 1G (default 1M; may end in K, M or G)")
        ->type_name("BYTES");
    shred.add_flag("--hard-links", options.hardLinks,
                   "Overwrite a file that has other names (hard links) too; their data goes with it");
    // oneFileSystem is kept so that --cross-mounts can exclude it. Giving both becomes a usage
    // error instead of the later flag winning.
    CLI::Option* oneFileSystem = shred.add_flag_callback(
        "-x,--one-file-system", [&options] { options.oneFileSystem = true; },
        "In a folder, leave alone every other file system mounted below it (the default)");
    shred
        .add_flag_callback(
            "--cross-mounts", [&options] { options.oneFileSystem = false; },
            "Enter file systems mounted below a folder, as rm -r does; a mounted file is never overwritten")
        ->excludes(oneFileSystem);
    shred.add_flag("--names", options.names,
                   "Also wear away the old names that the folders holding the items still list, and on\n"
                   "ext4 (as root) in the journal; on by default");
    // --no-names is a plain callback. It is not declared exclusive with --names.
    shred.add_flag_callback(
        "--no-names", [&options] { options.names = false; }, "Leave the folders' old entries and the journal alone");
    return keep;
}

/// Adds to shred the options that hand the items to other programs.
void addExternalOptions(CLI::App& shred, ShredOptions& options, CLI::Option* keep)
{
    // externalFile is kept so that --files-then-dirs can require it.
    CLI::Option* externalFile =
        shred
            .add_option("--external-file", options.externalFile,
                        "Hand each file to this command instead of overwriting it here (see below)")
            ->type_name("TEMPLATE")
            ->excludes(keep);
    shred
        .add_option("--external-dir", options.externalDir,
                    "Hand each folder to this command instead of destroying it here (see below)")
        ->type_name("TEMPLATE")
        ->excludes(keep);
    // --files-then-dirs without --external-file is a usage error, even when --external-dir is
    // given.
    shred
        .add_flag("--files-then-dirs", options.filesThenDirs,
                  "With external commands: hand a folder's files one by one to the\n"
                  "--external-file command, then its folders to the --external-dir command")
        ->needs(externalFile);
}

/// Registers `shred`: files and folders overwritten and deleted.
void registerShred(CLI::App& app, CommandContext& context)
{
    // The option callbacks hold references into this object, and the action holds a copy of the
    // shared_ptr, which keeps the object alive until the command runs.
    auto options = std::make_shared<ShredOptions>();
    CLI::App* shred = app.add_subcommand("shred", "Overwrite and delete files and folders");
    shred->description(kShredDescription);
    shred->footer(shredFooter());
    addCommonOptions(*shred, options->common);
    addVerifyOption(*shred, options->common);
    CLI::Option* keep = addOverwriteOptions(*shred, *options);
    addExternalOptions(*shred, *options, keep);
    addReportOption(*shred, options->report);
    // The message is registered for missingText, which prints it when no PATH is given instead of
    // CLI11's generic text.
    requireArgument(shred->add_option("PATH", options->paths, "Files and folders to destroy")->type_name(""),
                    "name at least one file or folder to shred");
    namesAfterDoubleDash(*shred);
    // context.os is captured by reference, so the context's platform must outlive both parsing and
    // the action.
    setCommandAction(*shred, context, [&os = context.os, options] { return runShred(os, *options); });
}

} // namespace
} // namespace cli

void registerShredCommands(CLI::App& app, cli::CommandContext& context)
{
    cli::registerMethods(app, context);
    cli::registerShred(app, context);
}
