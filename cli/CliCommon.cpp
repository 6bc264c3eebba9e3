#include "CliCommon.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <type_traits>
#include <utility>

namespace cli
{
namespace
{
struct MethodName
{
    TShredMethod method;
    std::string_view name;
};

constexpr MethodName kMethodNames[] = {
    {smZeros, "zeros"},   {smOnes, "ones"},         {smPseudorandom, "random"}, {smRCMP, "rcmp"},
    {smUSDOD_E, "dod-e"}, {smUSDOD_ECE, "dod-ece"}, {smGutmann, "gutmann"},
};

/// Passes of the fixed methods (the engine's count); 0 for those that repeat
/// --passes times.
int fixedPasses(TShredMethod method)
{
    TShredder shredder;
    shredder.IntMethod = method;
    shredder.IntPasses = 0;
    return shredder.PassCount();
}

/// "zeros, ones, random, ...", for messages.
std::string methodNameList()
{
    std::string list;
    for (const auto& entry : kMethodNames) {
        list += (list.empty() ? "" : ", ") + std::string(entry.name);
    }
    return list;
}

/// A value from the command line in single quotes, escaped like a path.
std::string quoteText(const std::string& text)
{
    return quotePath(std::filesystem::path(text));
}

/// The usage error when --passes meets a method with a fixed number of
/// passes: the user asked for something that would not happen.
void refuseFixedPasses(TShredMethod method)
{
    throw CLI::ValidationError("--passes applies only to zeros, ones and random; " + std::string(methodName(method)) +
                               " always makes " + std::to_string(fixedPasses(method)) + " passes");
}

} // namespace

std::optional<std::uint64_t> parseSize(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned shift = 0;
    switch (text.back()) {
    case 'k':
    case 'K':
        shift = 10;
        break;
    case 'm':
    case 'M':
        shift = 20;
        break;
    case 'g':
    case 'G':
        shift = 30;
        break;
    case 't':
    case 'T':
        shift = 40;
        break;
    default:
        break;
    }
    if (shift != 0) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (shift != 0 && value > (UINT64_MAX >> shift)) {
        return std::nullopt;
    }
    return value << shift;
}

namespace
{
/// True for the characters a terminal acts on instead of showing: the C1
/// controls, the line and paragraph separators, and the marks that change the
/// direction of the text after them (a name holding U+202E would print
/// "txt.exe" as "exe.txt").
bool actsOnTerminal(unsigned codePoint)
{
    return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029 ||
           codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

/// Length of the valid UTF-8 sequence at s[i] (2 to 4) of a character that
/// prints as itself; 0 when there is none, or when it is one the terminal acts
/// on (actsOnTerminal), so that the caller escapes its bytes.
std::size_t utf8SequenceLength(const std::string& s, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0u) != 0x80u) {
            return 0;
        }
        codePoint = (codePoint << 6) | (c & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    if (actsOnTerminal(codePoint)) {
        return 0;
    }
    return length;
}
} // namespace

std::string exitStatusHelpText()
{
    return "Exit status:\n"
           "  0    every item was destroyed\n"
           "  1    at least one item failed (each is named on stderr)\n"
           "  2    the command line was wrong (such as an empty name); nothing was done\n"
           "  3    overwritten, but old data may survive: the file system writes new data\n"
           "       elsewhere (btrfs, ZFS, shared or compressed extents), or blocks kept for\n"
           "       root were out of reach of wipe-free (run as another user)\n"
           "  130  stopped by Ctrl-C; later items were not touched\n"
           "  143  stopped the same way by SIGTERM (129 by SIGHUP, a closed terminal)\n";
}

void setCommandAction(CLI::App& sub, CommandContext& context, std::function<int()> action)
{
    sub.callback([&context, action = std::move(action)] { context.action = action; });
}

// --- method, passes, quiet --------------------------------------------------

std::string_view methodName(TShredMethod method)
{
    for (const auto& entry : kMethodNames) {
        if (entry.method == method) {
            return entry.name;
        }
    }
    return {};
}

std::optional<TShredMethod> methodFromName(std::string_view name)
{
    for (const auto& entry : kMethodNames) {
        if (entry.name == name) {
            return entry.method;
        }
    }
    return std::nullopt;
}

std::string methodTableText()
{
    std::ostringstream out;
    char line[160];
    std::snprintf(line, sizeof line, "  %-9s %-7s %s\n", "METHOD", "PASSES", "TITLE");
    out << line;
    for (const auto& entry : kMethodNames) {
        const int passes = fixedPasses(entry.method);
        const std::string passText = passes == 0 ? std::string("N") : std::to_string(passes);
        std::snprintf(line, sizeof line, "  %-9s %-7s %s\n", std::string(entry.name).c_str(), passText.c_str(),
                      ShredMethodTitle(entry.method).c_str());
        out << line;
    }
    out << "  N = --passes (default 1); the other methods have a fixed number of passes.\n";
    return out.str();
}

void addCommonOptions(CLI::App& sub, CommonOptions& options)
{
    // CLI11 hands the two options over in an order of its own; whichever comes
    // second sees the other and refuses --passes with a fixed-pass method.
    sub.add_option_function<std::string>(
           "-m,--method",
           [&options](const std::string& name) {
               const auto method = methodFromName(name);
               if (!method) {
                   throw CLI::ValidationError("unknown method " + quoteText(name) +
                                              "; choose one of: " + methodNameList());
               }
               options.method = *method;
               if (options.passesGiven && fixedPasses(*method) != 0) {
                   refuseFixedPasses(*method);
               }
           },
           "Overwrite method (see the list below; default random)")
        ->type_name("METHOD");
    sub.add_option_function<std::string>(
           "-n,--passes",
           [&options](const std::string& text) {
               // Digits only: no sign, no K or M, no leading blanks.
               const bool digits =
                   !text.empty() && text.size() <= 7 && text.find_first_not_of("0123456789") == std::string::npos;
               const int passes = digits ? std::stoi(text) : 0;
               if (passes < 1 || passes > 1000000) {
                   throw CLI::ValidationError("--passes needs a whole number from 1 to 1000000, not " +
                                              quoteText(text));
               }
               options.passes = passes;
               options.passesGiven = true;
               if (fixedPasses(options.method) != 0) {
                   refuseFixedPasses(options.method);
               }
           },
           "Passes of zeros, ones or random, 1 to 1000000 (default 1); not for the other\n"
           "methods, whose number of passes is fixed")
        ->type_name("N");
    sub.add_flag("-q,--quiet", options.quiet, "No progress bar");
}

void applyCommonOptions(const CommonOptions& options, TShredder& shredder)
{
    shredder.IntMethod = options.method;
    shredder.IntPasses = options.passes;
    shredder.OnCheckForUserCancel = [](TShredder&, bool& userCancelled) {
        if (ctrlCPressed()) {
            userCancelled = true;
        }
    };
}

// --- segment ----------------------------------------------------------------

std::optional<Segment> parseSegment(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto offset = parseSize(text.substr(0, colon));
    const auto length = parseSize(text.substr(colon + 1));
    if (!offset || !length || *length == 0) {
        return std::nullopt;
    }
    // The engine takes a length past the largest file size as negative and
    // would write nothing; any such length means "to the end".
    constexpr auto kLargestLength = static_cast<std::uint64_t>(INT64_MAX);
    return Segment{*offset, std::min(*length, kLargestLength)};
}

CLI::Option* addSegmentOption(CLI::App& sub, std::optional<Segment>& segment)
{
    return sub
        .add_option_function<std::string>(
            "--segment",
            [&segment](const std::string& text) {
                segment = parseSegment(text);
                if (!segment) {
                    throw CLI::ValidationError("--segment needs OFFSET:LENGTH with LENGTH at least 1, such as 0:4096 "
                                               "or 1M:64K, not " +
                                               quoteText(text));
                }
            },
            "Overwrite only LENGTH bytes from byte OFFSET (numbers may end in K, M, G or T)")
        ->type_name("OFFSET:LENGTH");
}

std::optional<std::uint64_t> parseByteCount(std::string_view text)
{
    return parseSize(text);
}

// --- usage errors -----------------------------------------------------------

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
} // namespace

CLI::Option* requireArgument(CLI::Option* option, std::string whenMissing)
{
    missingTexts()[option] = std::move(whenMissing);
    return option->required();
}

void namesAfterDoubleDash(CLI::App& sub)
{
    // CLI11 (2.1) lets "--" end the options only while a positional argument
    // still waits for its first value; once the list has one, "--" hands the
    // rest back to the main command, which reads "--keep" as an option. A
    // hidden argument that never gets a value (the list before it takes
    // every name) keeps one waiting.
    sub.add_option("NAMES-AFTER-DASHES")->group("")->expected(1);
}

std::string usageErrorText(const CLI::App& app, const CLI::ParseError& error)
{
    const CLI::App* deepest = &app;
    while (!deepest->get_subcommands().empty()) {
        deepest = deepest->get_subcommands().front();
    }
    const auto options = deepest->get_options();

    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (deepest == &app) {
            const auto extras = app.remaining();
            if (!extras.empty()) {
                return extraArgumentText(app, extras.front());
            }
            return "no subcommand given; choose one of: " + subcommandList(app);
        }
        for (const CLI::Option* option : options) {
            if (option->get_required() && option->count() == 0) {
                const auto text = missingTexts().find(option);
                return text != missingTexts().end() ? text->second : optionWord(*option) + " is missing";
            }
        }
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        for (const CLI::App* owner = deepest; owner; owner = owner->get_parent()) {
            const auto extras = owner->remaining();
            if (!extras.empty()) {
                return extraArgumentText(*owner, extras.front());
            }
        }
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // CLI11 names the option first: "--segment: 1 required OFFSET:LENGTH missing".
        const std::string text = error.what();
        for (const CLI::App* owner = deepest; owner; owner = owner->get_parent()) {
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
    } else if (dynamic_cast<const CLI::RequiresError*>(&error)) {
        for (const CLI::Option* option : options) {
            for (const CLI::Option* needed : option->get_needs()) {
                if (option->count() > 0 && needed->count() == 0) {
                    return option->get_name() + " works only together with " + optionWord(*needed);
                }
            }
        }
    } else if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        for (const CLI::Option* option : options) {
            for (const CLI::Option* excluded : option->get_excludes()) {
                if (option->count() > 0 && excluded->count() > 0) {
                    return "give either " + optionWord(*excluded) + " or " + optionWord(*option) + ", not both";
                }
            }
        }
    }
    // Our own checks throw their message in plain words already.
    return error.what();
}

// --- exit statuses ----------------------------------------------------------

void ExitTally::add(TShredResult result)
{
    if (result == srUserCancel) {
        m_cancelled = true;
    } else if (result == srDataMaySurvive) {
        m_maySurvive = true;
    } else if (result != srSuccess) {
        m_failed = true;
    }
}

bool ExitTally::stopped() const
{
    return m_cancelled || ctrlCPressed();
}

int ExitTally::status() const
{
    if (stopped()) {
        return kExitCancelled;
    }
    return m_failed ? kExitFailure : m_maySurvive ? kExitMaySurvive : kExitSuccess;
}

// --- messages ---------------------------------------------------------------

namespace
{
template <typename Path> Path pathFromArgument(const std::string& argument)
{
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        return Path(argument); // the bytes as they are, valid UTF-8 or not
    } else {
        return Path(std::u8string(argument.begin(), argument.end()));
    }
}
} // namespace

std::filesystem::path argumentPath(const std::string& argument)
{
    return pathFromArgument<std::filesystem::path>(argument);
}

std::filesystem::path drivePath(const std::string& argument)
{
    std::filesystem::path drive = argumentPath(argument);
    if (drive.has_root_name() && !drive.has_root_directory() && drive.relative_path().empty()) {
        drive += std::filesystem::path::preferred_separator;
    }
    return drive;
}

std::string quotePath(const std::filesystem::path& path)
{
    // The bytes as they are where names are bytes, UTF-8 where they are wide.
    const auto utf8 = path.u8string();
    const std::string s(utf8.begin(), utf8.end());
    std::string out = "'";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            if (const std::size_t length = utf8SequenceLength(s, i)) {
                out.append(s, i, length);
                i += length;
                continue;
            }
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            // Where it is the separator it is printed as it is.
            out += std::filesystem::path::preferred_separator == '\\' ? "\\" : "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '\'';
    return out;
}

std::string printableText(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = utf8SequenceLength(text, i)) {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        out += (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
        ++i;
    }
    return out;
}

void printError(const std::string& message)
{
    finishProgressLine();
    std::cerr << kProgramName << ": " << message << '\n' << std::flush;
}

void reportItem(const std::filesystem::path& path, const std::string& reason)
{
    printError(quotePath(path) + ": " + printableText(reason));
}

void reportItemFailure(const std::string& verb, const std::filesystem::path& path, const std::string& reason)
{
    printError("cannot " + verb + " " + quotePath(path) + ": " + reason);
}

int usageError(const std::string& message, std::string_view subcommand)
{
    printError(message);
    std::cerr << "Run '" << kProgramName << (subcommand.empty() ? "" : " ") << subcommand
              << " --help' for more information.\n";
    return kExitUsage;
}

bool anyEmptyName(const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.empty(); });
}

} // namespace cli
