// The subcommand `regkey`: registry keys destroyed by the engine. Only
// Windows has a registry; elsewhere the command says so and does nothing.

#include "Arguments.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "Output.h"
#include "UsageErrors.h"

#include "support/platform/Platform.h"
#include "support/platform/Registry.h"

#include <memory>
#include <string>
#include <vector>

namespace cli
{
namespace
{

// Filled by the parse and read by runRegKey when the command runs; it lives in a shared_ptr, so it
// outlasts registerRegistryCommands.
struct RegKeyOptions
{
    std::vector<std::string> keys;
};

/// A key name in single quotes, printable on one line. Backslashes stay
/// single: they are the separators of every key name.
std::string quoteKey(const std::string& key)
{
    // Uses printableText, not quotePath, so a backslash prints once: quotePath would double it
    // wherever '\\' is not the path separator.
    return "'" + printableText(key) + "'";
}

int runRegKey(platform::Platform& os, const RegKeyOptions& options)
{
    // With no registry, it fails at once and touches no key.
    if (!os.registry().present()) {
        printError("regkey: there is no registry on this system (registry keys exist only on Windows); nothing was "
                   "done");
        return kExitFailure;
    }
    TShredder shredder(os);
    ExitTally tally;
    // Keys go to the engine one by one, in command-line order; a key that fails does not stop the
    // ones after it.
    for (const std::string& key : options.keys) {
        const TShredResult result = shredder.DestroyRegKey(key);
        if (result != srSuccess) {
            // The engine's LastError is the reason; when it is empty, a generic reason is printed
            // in its place.
            printError(
                quoteKey(key) + ": " +
                printableText(shredder.LastError().empty() ? "it could not be destroyed" : shredder.LastError()));
        }
        // Every result, successes too, goes into the tally, and tally.status() turns all of them
        // into the exit status.
        tally.add(result);
    }
    return tally.status();
}

} // namespace
} // namespace cli

void registerRegistryCommands(CLI::App& app, cli::CommandContext& context)
{
    using namespace cli;

    // The action lambda holds a copy of this pointer, and add_option writes into options->keys, so
    // the vector must stay alive after this function returns.
    auto options = std::make_shared<RegKeyOptions>();
    CLI::App* regkey = app.add_subcommand("regkey", "Destroy registry keys (Windows only)");
    regkey->description("Destroy registry keys (Windows only).\n"
                        "Every value of each key and of all keys below it is overwritten in place with\n"
                        "data of its own type (text with blanks, numbers with 0, binary data with 0xFF\n"
                        "bytes) and written to disk; then the keys are deleted, deepest first. A key\n"
                        "starts with its root: HKCR\\, HKCU\\, HKLM\\, HKU\\, HKCC\\ or HKDD\\. A root alone\n"
                        "is refused. A key that cannot be opened, or that holds a key that cannot be\n"
                        "destroyed, is not deleted and counts as failed. Other systems have no registry.");
    regkey->footer(std::string("\nExamples:\n"
                               "  tarvolin-cli regkey HKCU\\Software\\OldProgram\n"
                               "  tarvolin-cli regkey \"HKLM\\SOFTWARE\\Old Program\" HKCU\\Software\\Old\n"
                               "\nWhat overwriting cannot reach: copies of the hive the system made before\n"
                               "(backups, restore points) and values of other types (multi-strings, 64-bit\n"
                               "numbers), which are deleted with their key without being overwritten.\n\n") +
                   exitStatusHelpText());
    // KEY is paired with the message to show when no key is given.
    requireArgument(regkey->add_option("KEY", options->keys, "Registry keys to destroy")->type_name(""),
                    "name at least one registry key to destroy, such as HKCU\\Software\\OldProgram");
    namesAfterDoubleDash(*regkey);
    // os is captured by reference, so context.os must still be alive when the action runs after
    // parsing.
    setCommandAction(*regkey, context, [&os = context.os, options] { return runRegKey(os, *options); });
}
