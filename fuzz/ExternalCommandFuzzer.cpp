// Fuzzes BuildExternalCommand, which turns the user's external-command
// template and a path into the words of a command started without a shell.
// The input is the template, a NUL byte, then the argument (all template when
// there is no NUL byte).
//
// Properties:
//  - a template of nothing but blanks gives no words, whatever the argument;
//  - the argument never splits, joins or removes a word: splitting with the
//    argument gives the words that splitting with a one-byte placeholder
//    gives, each placeholder replaced by the argument;
//  - a template without "%s" gives the same words for any argument;
//  - the quotes of the template never reach a word, and an empty word comes
//    only from a "" in the template or from a quote left open at its end
//    (`wipe %s "` gives the words wipe, the path and an empty one).

#include "FuzzCheck.h"

#include "engine/Shredder.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{

std::string replaceByte(const std::string& text, char placeholder, const std::string& argument)
{
    std::string result;
    for (char c : text) {
        if (c == placeholder) {
            result += argument;
        } else {
            result += c;
        }
    }
    return result;
}

/// A byte the template does not hold, so that in the words it can only stand
/// for the argument; none when the template holds every byte but NUL.
bool findPlaceholder(const std::string& templ, char& placeholder)
{
    std::array<bool, 256> used{};
    for (char c : templ) {
        used[static_cast<unsigned char>(c)] = true;
    }
    for (unsigned b = 1; b < 256; ++b) {
        if (!used[b] && b != '"') {
            placeholder = static_cast<char>(b);
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = fuzz::asText(data, size);
    const auto nul = input.find('\0');
    const std::string templ(input.substr(0, nul));
    const std::string argument(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

    const std::vector<std::string> words = BuildExternalCommand(templ, argument);

    if (templ.find_first_not_of(" \t") == std::string::npos) {
        fuzz::check(words.empty(), "a blank template gives no words");
    }
    if (templ.find("%s") == std::string::npos) {
        fuzz::check(words == BuildExternalCommand(templ, "other argument"),
                    "a template without %s does not depend on the argument");
    }

    char placeholder = 0;
    if (!findPlaceholder(templ, placeholder)) {
        return 0;
    }
    const std::vector<std::string> shape = BuildExternalCommand(templ, std::string(1, placeholder));
    fuzz::check(words.size() == shape.size(), "the argument never changes the number of words");
    const bool quoteLeftOpen = std::count(templ.begin(), templ.end(), '"') % 2 == 1;
    const bool mayHaveEmptyWord = quoteLeftOpen || templ.find("\"\"") != std::string::npos;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        fuzz::check(words[i] == replaceByte(shape[i], placeholder, argument),
                    "each word is the template's word with the argument in place of %s");
        fuzz::check(shape[i].find('"') == std::string::npos, "quotes of the template never reach a word");
        if (shape[i].empty()) {
            fuzz::check(mayHaveEmptyWord, "an empty word comes only from \"\" or a quote left open");
        }
    }
    return 0;
}
