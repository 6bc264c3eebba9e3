// Every subcommand with every option its --help lists, each on its own: the
// run may succeed, fail or be refused as a usage error, but it must end by
// itself (no signal) and, in the sanitizer build, without a sanitizer report.
// The options are read from the built program's help, so a new option is
// tried as soon as it exists.

#include "support/CliRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::CliResult;
using testsupport::runCli;
using testsupport::TempDir;

namespace
{

/// The lines of text after the line head, up to the next empty line.
std::vector<std::string> section(const std::string& text, const std::string& head)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        if (!on) {
            on = line == head;
        } else if (line.find_first_not_of(" \t") == std::string::npos) {
            break;
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

/// The words of a line, split at blanks.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        result.push_back(word);
    }
    return result;
}

struct Option
{
    std::vector<std::string> names; ///< "-m", "--method"
    std::string value;              ///< the type name shown after the names; empty for a flag
};

/// The options a help text lists: "  -m,--method METHOD   Overwrite ...".
std::vector<Option> optionsIn(const std::string& help)
{
    std::vector<Option> options;
    for (const std::string& line : section(help, "Options:")) {
        const auto w = words(line);
        if (w.empty() || w[0][0] != '-') {
            continue; // a continued description
        }
        Option option;
        std::istringstream names(w[0]);
        for (std::string name; std::getline(names, name, ',');) {
            option.names.push_back(name);
        }
        // A type name is written in capitals (METHOD, N, OFFSET:LENGTH).
        if (w.size() > 1 && w[1].find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
            option.value = w[1];
        }
        options.push_back(option);
    }
    return options;
}

std::string shown(const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& arg : args) {
        text += (text.empty() ? "" : " ") + ("'" + arg + "'");
    }
    return text;
}

/// Ended by itself, and without a word from a sanitizer.
void expectCleanEnd(const std::vector<std::string>& args, const CliResult& run)
{
    SCOPED_TRACE(shown(args));
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(run.exitCode, 128) << run.err;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"}) {
        EXPECT_EQ(run.err.find(report), std::string::npos) << run.err;
    }
}

} // namespace

TEST(CliEveryOption, EachSubcommandTakesEachOfItsOptionsAndEndsCleanly)
{
    TempDir dir;
    // A value for each kind of option, and the arguments each subcommand is
    // given after it: nothing that reaches beyond this folder.
    const std::map<std::string, std::string> values{
        {"METHOD", "zeros"},
        {"N", "1"},
        {"OFFSET:LENGTH", "0:4096"},
        {"BYTES", "4K"},
        {"TEMPLATE", "/bin/true %s"},
        {"FOLDER", "folder"},
        {"WHICH", "all"},
        {"FILE", "report.json"},
    };
    const std::map<std::string, std::vector<std::string>> arguments{
        {"methods", {}},
        {"drives", {}},
        {"shred", {"victim"}},
        {"wipe-free", {"no-such-folder"}}, // fails at once instead of filling a disk
        {"slack", {"victim"}},
        {"device", {"victim"}}, // no block device: refused
        {"regkey", {"HKCU\\Software\\TarvolinNoSuchKey"}},
    };

    const CliResult main = runCli({"--help"}, {.cwd = dir.path()});
    ASSERT_EQ(main.exitCode, 0) << main.err;
    std::vector<std::string> subcommands;
    for (const std::string& line : section(main.out, "Subcommands:")) {
        subcommands.push_back(words(line).at(0));
    }
    ASSERT_GE(subcommands.size(), 7u) << main.out;

    int runs = 0;
    for (const std::string& sub : subcommands) {
        SCOPED_TRACE(sub);
        const auto given = arguments.find(sub);
        ASSERT_NE(given, arguments.end()) << "give the new subcommand '" << sub << "' its arguments above";
        const CliResult help = runCli({sub, "--help"}, {.cwd = dir.path()});
        ASSERT_EQ(help.exitCode, 0) << help.err;
        const auto options = optionsIn(help.out);
        ASSERT_FALSE(options.empty()) << help.out;
        for (const Option& option : options) {
            std::vector<std::string> value;
            if (!option.value.empty()) {
                const auto sample = values.find(option.value);
                ASSERT_NE(sample, values.end())
                    << "give " << option.names.back() << " " << option.value << " a value above";
                value.push_back(sample->second);
            }
            for (const std::string& name : option.names) {
                testsupport::writeFile(dir / "victim", std::string(10000, 'v'));
                testsupport::writeFile(dir / "folder" / "inside", std::string(5000, 'f'));
                std::vector<std::string> args{sub, name};
                args.insert(args.end(), value.begin(), value.end());
                if (name != "-h" && name != "--help") {
                    args.insert(args.end(), given->second.begin(), given->second.end());
                }
                expectCleanEnd(args, runCli(args, {.cwd = dir.path()}));
                ++runs;
            }
        }
    }
    EXPECT_GT(runs, 40);
}

TEST(CliEveryOption, ListingCommandsOfferNoOverwriteOptions)
{
    // drives only lists; methods likewise. Offering --method, --passes or
    // --quiet there would promise something nothing does.
    TempDir dir;
    for (const char* sub : {"drives", "methods"}) {
        SCOPED_TRACE(sub);
        const CliResult help = runCli({sub, "--help"}, {.cwd = dir.path()});
        ASSERT_EQ(help.exitCode, 0) << help.err;
        for (const Option& option : optionsIn(help.out)) {
            EXPECT_EQ(option.names.back(), "--help");
        }
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{"-q"}, {"--method", "dod-e"}, {"-n", "2"}}) {
            std::vector<std::string> args{sub};
            args.insert(args.end(), extra.begin(), extra.end());
            const CliResult run = runCli(args, {.cwd = dir.path()});
            expectCleanEnd(args, run);
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find("unknown option '" + extra[0] + "'"), std::string::npos) << run.err;
        }
    }
}
