#include "UsageErrors.h"

#include "ExitStatus.h"
#include "Output.h"

#include <iostream>
#include <map>
#include <utility>

namespace cli
{
namespace
{
std::map<const CLI::Option*, std::string>& missingTexts()
{
    static std::map<const CLI::Option*, std::string> texts;
    return texts;
}

/// How an option is called in a message: its long name, or for a positional
/// argument the word its help shows (FILE...).
std::string optionWord(const CLI::Option& option)
{
    if (option.get_positional() && !option.get_type_name().empty()) {
        return option.get_type_name();
    }
    return option.get_name();
}

/// "methods, shred, ...": the subcommands of app.
std::string subcommandList(const CLI::App& app)
{
    std::string list;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        list += (list.empty() ? "" : ", ") + sub->get_name();
    }
    return list;
}

/// The words for arguments nobody asked for (the first of them).
std::string extraArgumentText(const CLI::App& app, const std::string& extra)
{
    if (extra.size() > 1 && extra[0] == '-') {
        return "unknown option " + quoteText(extra);
    }
    if (app.get_parent() == nullptr) {
        return "unknown subcommand " + quoteText(extra) + "; choose one of: " + subcommandList(app);
    }
    bool takesArguments = false;
    for (const CLI::Option* option : app.get_options()) {
        takesArguments = takesArguments || option->get_positional();
    }
    if (!takesArguments) {
        return "'" + app.get_name() + "' takes no arguments, but " + quoteText(extra) + " was given";
    }
    return "one argument too many: " + quoteText(extra);
}

/// The subcommand given last on the command line (app itself when none was).
const CLI::App& deepestSubcommand(const CLI::App& app)
{
    const CLI::App* deepest = &app;
    while (!deepest->get_subcommands().empty()) {
        deepest = deepest->get_subcommands().front();
    }
    return *deepest;
}

/// Something required is missing: a subcommand, or an argument of deepest.
std::string missingText(const CLI::App& app, const CLI::App& deepest)
{
    if (&deepest == &app) {
        const auto extras = app.remaining();
        if (!extras.empty()) {
            return extraArgumentText(app, extras.front());
        }
        return "no subcommand given; choose one of: " + subcommandList(app);
    }
    for (const CLI::Option* option : deepest.get_options()) {
        if (option->get_required() && option->count() == 0) {
            const auto text = missingTexts().find(option);
            return text != missingTexts().end() ? text->second : optionWord(*option) + " is missing";
        }
    }
    return {};
}

/// Arguments nobody asked for, named for the deepest command that was left them.
std::string extrasText(const CLI::App& deepest)
{
    for (const CLI::App* owner = &deepest; owner; owner = owner->get_parent()) {
        const auto extras = owner->remaining();
        if (!extras.empty()) {
            return extraArgumentText(*owner, extras.front());
        }
    }
    return {};
}

/// An option without its value, or given twice. CLI11 names the option first:
/// "--segment: 1 required OFFSET:LENGTH missing".
std::string mismatchText(const CLI::App& deepest, const std::string& text)
{
    for (const CLI::App* owner = &deepest; owner; owner = owner->get_parent()) {
        for (const CLI::Option* option : owner->get_options()) {
            const std::string name = option->get_name();
            if (text.compare(0, name.size() + 1, name + ":") != 0) {
                continue;
            }
            if (option->count() > 1) {
                return "give " + name + " only once";
            }
            return name + " needs a value after it (" + option->get_type_name() + ")";
        }
    }
    return {};
}

/// An option given without one it works only with.
std::string requiresText(const CLI::App& deepest)
{
    for (const CLI::Option* option : deepest.get_options()) {
        for (const CLI::Option* needed : option->get_needs()) {
            if (option->count() > 0 && needed->count() == 0) {
                return option->get_name() + " works only together with " + optionWord(*needed);
            }
        }
    }
    return {};
}

/// Two options given that exclude each other.
std::string excludesText(const CLI::App& deepest)
{
    for (const CLI::Option* option : deepest.get_options()) {
        for (const CLI::Option* excluded : option->get_excludes()) {
            if (option->count() > 0 && excluded->count() > 0) {
                return "give either " + optionWord(*excluded) + " or " + optionWord(*option) + ", not both";
            }
        }
    }
    return {};
}
} // namespace

CLI::Option* requireArgument(CLI::Option* option, std::string whenMissing)
{
    missingTexts()[option] = std::move(whenMissing);
    return option->required();
}

std::string usageErrorText(const CLI::App& app, const CLI::ParseError& error)
{
    const CLI::App& deepest = deepestSubcommand(app);
    std::string text;
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        text = missingText(app, deepest);
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        text = extrasText(deepest);
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        text = mismatchText(deepest, error.what());
    } else if (dynamic_cast<const CLI::RequiresError*>(&error)) {
        text = requiresText(deepest);
    } else if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        text = excludesText(deepest);
    }
    // Our own checks throw their message in plain words already.
    return text.empty() ? error.what() : text;
}

int usageError(const std::string& message, std::string_view subcommand)
{
    printError(message);
    std::cerr << "Run '" << kProgramName << (subcommand.empty() ? "" : " ") << subcommand
              << " --help' for more information.\n";
    return kExitUsage;
}

} // namespace cli
