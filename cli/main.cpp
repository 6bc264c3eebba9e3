// tarvolin-cli: Tarvolin's engine on the command line.

#include "Commands.h"
#include "ExitStatus.h"
#include "Options.h"
#include "Output.h"
#include "UsageErrors.h"

#include "support/platform/Platform.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const kDescription = "Tarvolin destroys data beyond recovery: it overwrites files and folders with\n"
                                 "one of seven methods (zeros, ones, random data, RCMP, DoD 5220.22-M E and ECE,\n"
                                 "Gutmann), wears away their names, lengths and time stamps, and deletes them.\n"
                                 "A progress bar shows on a terminal; Ctrl-C (or SIGTERM, SIGHUP) cancels the\n"
                                 "item being overwritten and stops the run (press it twice to quit at once).";

/// Lists each subcommand with the first line of its description only.
class HelpFormatter : public CLI::Formatter
{
  public:
    // Each subcommand line shows only the text before the first newline of its description, for
    // example "List the fixed drives with their space"; with no newline, find gives npos and
    // substr keeps the whole description.
    std::string make_subcommand(const CLI::App* sub) const override
    {
        const std::string& description = sub->get_description();
        std::ostringstream out;
        CLI::detail::format_help(out, sub->get_display_name(), description.substr(0, description.find('\n')),
                                 get_column_width());
        return out.str();
    }

    /// A hidden argument (namesAfterDoubleDash) is left out of the usage line.
    std::string make_option_usage(const CLI::Option* option) const override
    {
        // An option with an empty group is hidden, so it gives an empty piece and leaves no mark
        // in the usage line.
        return option->get_group().empty() ? std::string() : CLI::Formatter::make_option_usage(option);
    }

    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        // Deletes the space of each " \n" pair, one at a time, until none is left, so no line of
        // the usage ends in a space.
        for (std::size_t blank; (blank = usage.find(" \n")) != std::string::npos;) {
            usage.erase(blank, 1);
        }
        return usage;
    }
};

std::string mainFooter()
{
    return "\nRun 'tarvolin-cli SUBCOMMAND --help' for the options of a subcommand.\n"
           "\nExamples:\n"
           "  tarvolin-cli methods\n"
           "  tarvolin-cli shred secret.pdf old-letters/\n"
           "  tarvolin-cli shred --method dod-e --quiet -- *.log\n"
           "\nMethods:\n" +
           cli::methodTableText() + "\n" + cli::exitStatusHelpText();
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App app(kDescription, cli::kProgramName);
    // The footer is passed as a function, so the method table and the exit status text are built
    // only when help is printed.
    app.footer(mainFooter);
    app.set_version_flag("--version", std::string(cli::kProgramName) + " " + TARVOLIN_VERSION);
    app.require_subcommand(1);
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->column_width(34);
    app.formatter(formatter);

    platform::Platform& os = platform::current();
    cli::CommandContext context{os, {}};
    registerShredCommands(app, context);
    registerVolumeCommands(app, context);
    registerRegistryCommands(app, context);

    try {
        // CLI11 takes a vector without the program's name, last argument first.
        std::vector<std::string> args = os.commandLineArguments(argc, argv);
        // The first element is the program's name; the check keeps erase off an empty vector.
        if (!args.empty()) {
            args.erase(args.begin());
        }
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::Success& e) {
        // app.exit prints the help or version text and returns the exit code CLI11 gives for it.
        return app.exit(e); // --help, --version
    } catch (const CLI::ParseError& e) {
        std::string command = cli::kProgramName;
        // get_subcommands holds the subcommands found on the command line, so the hint reads
        // "tarvolin-cli slack --help" after a bad slack line, or just "tarvolin-cli --help" when
        // none was found.
        for (const CLI::App* sub : app.get_subcommands()) {
            command += " " + sub->get_name();
        }
        cli::printError(cli::usageErrorText(app, e));
        std::cerr << "Run '" << command << " --help' for more information.\n";
        return cli::kExitUsage;
    }
    // context.action is filled in only when a parsed subcommand set its action; without one there
    // is nothing to run.
    if (!context.action) {
        return cli::usageError("no subcommand given");
    }
    // The command's status goes through exitStatusAfterSignal with the platform, so a signal
    // during the run can still shape the exit status.
    return cli::exitStatusAfterSignal(os, context.action());
}
