#include "Options.h"

#include "Output.h"
#include "RunSession.h"

#include "engine/PassData.h"
#include "session/Words.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <sstream>

namespace cli
{
namespace
{
/// The methods with their names, as the run's report writes them too.
const std::span<const session::words::MethodName> kMethodNames = session::words::methodNames();

/// Passes of the fixed methods (the engine's count); 0 for those that repeat
/// --passes times.
int fixedPasses(TShredMethod method)
{
    return engine::passCount(method, 0);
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

/// The usage error when --passes meets a method with a fixed number of
/// passes: the user asked for something that would not happen.
void refuseFixedPasses(TShredMethod method)
{
    throw CLI::ValidationError("--passes applies only to zeros, ones and random; " + std::string(methodName(method)) +
                               " always makes " + std::to_string(fixedPasses(method)) + " passes");
}

} // namespace

// --- method, passes, quiet --------------------------------------------------

std::string_view methodName(TShredMethod method)
{
    return session::words::methodName(method);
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

void addVerifyOption(CLI::App& sub, CommonOptions& options)
{
    sub.add_option_function<std::string>(
           "--verify",
           [&options](const std::string& text) {
               if (text == "last") {
                   options.verify = svLastPass;
               } else if (text == "all") {
                   options.verify = svAllPasses;
               } else if (text == "off") {
                   options.verify = svOff;
               } else {
                   throw CLI::ValidationError("--verify needs last, all or off, not " + quoteText(text));
               }
           },
           "Read back from the disk what the last pass (last) or every pass (all) wrote and\n"
           "compare it byte for byte; a difference fails the item, which is kept (default off)")
        ->type_name("WHICH");
}

void applyCommonOptions(const CommonOptions& options, TShredder& shredder)
{
    shredder.IntMethod = options.method;
    shredder.IntPasses = options.passes;
    shredder.IntVerify = options.verify;
    shredder.OnCheckForUserCancel = [](TShredder&, bool& userCancelled) {
        if (ctrlCPressed()) {
            userCancelled = true;
        }
    };
}

// --- --segment, sizes -------------------------------------------------------

namespace
{
/// The power of 1024 a size suffix stands for, as a shift: K 10, M 20, G 30,
/// T 40 (either case); 0 for anything else.
unsigned suffixShift(char suffix)
{
    switch (suffix) {
    case 'k':
    case 'K':
        return 10;
    case 'm':
    case 'M':
        return 20;
    case 'g':
    case 'G':
        return 30;
    case 't':
    case 'T':
        return 40;
    default:
        return 0;
    }
}

/// Decimal digits only, at least one; none when anything else is there or
/// the number is past 2^64 - 1.
std::optional<std::uint64_t> parseDigits(std::string_view text)
{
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
    return value;
}
} // namespace

std::optional<std::uint64_t> parseSize(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    const unsigned shift = suffixShift(text.back());
    if (shift != 0) {
        text.remove_suffix(1);
    }
    const auto value = parseDigits(text);
    if (!value || (shift != 0 && *value > (UINT64_MAX >> shift))) {
        return std::nullopt;
    }
    return *value << shift;
}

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

} // namespace cli
