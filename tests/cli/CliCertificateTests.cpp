// --certificate FILE: the PDF of a real run, read back with poppler's tools
// (pdftotext, pdfinfo, pdftoppm): what it names, how many pages it takes
// when the run is long, that its page draws, and that a certificate that
// cannot be written stops the run before anything is destroyed.

#include "support/CliRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::runCli;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

/// What command prints on stdout.
std::string outputOf(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, got);
        }
        ::pclose(pipe);
    }
    return out;
}

bool havePoppler()
{
    return std::system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null && "
                       "command -v pdftoppm >/dev/null") == 0;
}

/// The certificate's text, laid out as on the page (one table row a line).
std::string certificateText(const fs::path& pdf)
{
    return outputOf("pdftotext -layout '" + pdf.string() + "' -");
}

int pageCount(const fs::path& pdf)
{
    std::smatch match;
    const std::string info = outputOf("pdfinfo '" + pdf.string() + "'");
    return std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(match[1]) : -1;
}

/// The line of text that holds word; empty when none does.
std::string lineWith(const std::string& text, const std::string& word)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(word) != std::string::npos) {
            return line;
        }
    }
    return {};
}

#define SKIP_WITHOUT_POPPLER()                                                                                         \
    if (!TARVOLIN_CERTIFICATES_AVAILABLE) {                                                                            \
        GTEST_SKIP() << "this tarvolin-cli was built without cairo and cannot make certificates";                      \
    }                                                                                                                  \
    if (!havePoppler()) {                                                                                              \
        GTEST_SKIP() << "needs poppler-utils (pdftotext, pdfinfo, pdftoppm) to read the certificate back";             \
    }

} // namespace

// A short run lists each item with its kind, size and result (and the reason
// of one that failed), with the method, verification, machine, outcome and
// the fields to sign, on one page.
TEST(CliCertificate, AShortRunsCertificateNamesEachItemAndHowWhereAndByWhom)
{
    SKIP_WITHOUT_POPPLER();
    TempDir dir;
    writeFile(dir / "tree" / "a.txt", "alpha");
    writeFile(dir / "single.txt", std::string(1234, 's'));
    const testsupport::CliResult run = runCli({"shred", "--method", "zeros", "--passes", "2", "--verify", "last",
                                               "--certificate", "run.pdf", "tree", "single.txt", "missing"},
                                              {.cwd = dir.path()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_FALSE(fs::exists(dir / "single.txt"));
    ASSERT_TRUE(fs::exists(dir / "run.pdf")) << run.err;
    EXPECT_EQ(pageCount(dir / "run.pdf"), 1);
    const std::string text = certificateText(dir / "run.pdf");
    EXPECT_NE(text.find("Certificate of data sanitization"), std::string::npos) << text;
    EXPECT_NE(lineWith(text, (dir / "tree").string()).find("folder"), std::string::npos) << text;
    EXPECT_NE(lineWith(text, (dir / "tree").string()).find("destroyed"), std::string::npos) << text;
    const std::string single = lineWith(text, (dir / "single.txt").string());
    EXPECT_NE(single.find("1.2 KiB"), std::string::npos) << text;
    EXPECT_NE(single.find("destroyed"), std::string::npos) << text;
    EXPECT_NE(lineWith(text, (dir / "missing").string()).find("failed"), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // Each label and what its line says.
    const std::vector<std::string> facts = {"Outcome failed: at least one item was not sanitized",
                                            "Passes 2",
                                            "Verification the last pass of each item read back",
                                            std::string("Host ") + host,
                                            "Tool tarvolin-cli",
                                            "Started UTC",
                                            "Ended UTC"};
    for (const std::string& words : facts) {
        const std::size_t space = words.find(' ');
        EXPECT_NE(lineWith(text, words.substr(0, space)).find(words.substr(space + 1)), std::string::npos)
            << words << "\n"
            << text;
    }
    EXPECT_NE(lineWith(text, "Method").find("ero"), std::string::npos) << text;
    for (const char* field : {"Name", "Signature", "Date"}) {
        EXPECT_NE(lineWith(text, field), "") << field << "\n" << text;
    }
}

// Names are bytes on Linux: each one that is not UTF-8 (a stray byte, an
// overlong form, a surrogate, a value past U+10FFFF) is drawn with U+FFFD
// in place of its bad bytes, and the certificate is made.
TEST(CliCertificate, NamesThatAreNotUtf8AreDrawnWithAReplacementCharacter)
{
    SKIP_WITHOUT_POPPLER();
    TempDir dir;
    const std::vector<std::string> names = {"stray\xFF", "overlong\xC0\xAF", "surrogate\xED\xA0\x80",
                                            "beyond\xF4\x90\x80\x80"};
    std::vector<std::string> args = {"shred", "--certificate", "run.pdf"};
    for (const std::string& name : names) {
        writeFile(dir / name, "x");
        args.push_back(name);
    }
    const testsupport::CliResult run = runCli(args, {.cwd = dir.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(fs::exists(dir / "run.pdf")) << run.err;
    const std::string text = certificateText(dir / "run.pdf");
    for (const char* start : {"stray", "overlong", "surrogate", "beyond"}) {
        EXPECT_NE(lineWith(text, start).find("\xEF\xBF\xBD"), std::string::npos) << start << "\n" << text;
    }
}

// A long run is summed up by result, with the items that did not succeed,
// and still fits on one or two pages that draw.
TEST(CliCertificate, ALongRunIsSummedUpOnOneOrTwoPages)
{
    SKIP_WITHOUT_POPPLER();
    TempDir dir;
    std::vector<std::string> args = {"shred", "--quiet", "--certificate", "long.pdf"};
    for (int i = 0; i < 200; ++i) {
        const std::string name = "file-" + std::to_string(i) + ".txt";
        writeFile(dir / "many" / name, "x");
        args.push_back("many/" + name);
    }
    args.push_back("not-there");
    const testsupport::CliResult run = runCli(args, {.cwd = dir.path()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(fs::is_empty(dir / "many"));
    const int pages = pageCount(dir / "long.pdf");
    EXPECT_TRUE(pages == 1 || pages == 2) << pages;
    const std::string text = certificateText(dir / "long.pdf");
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(destroyed\s+200 items)"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(failed\s+1 item)"))) << text;
    EXPECT_NE(lineWith(text, (dir / "not-there").string()).find("failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("file-17.txt"), std::string::npos) << "items that succeeded are counted, not listed";
    EXPECT_NE(lineWith(text, "Signature"), "") << text;

    ASSERT_EQ(std::system(("pdftoppm -png -r 50 -f 1 -l 1 '" + (dir / "long.pdf").string() + "' '" +
                           (dir / "page").string() + "'")
                              .c_str()),
              0);
    const std::string png = readFile(dir / "page-1.png");
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_GT(png.size(), 2000u) << "a page with text on it";
}

// A certificate that cannot be written, or would lie in what the run
// destroys, stops the command before it touches anything, with the reason;
// so does any certificate in a build that cannot make one.
TEST(CliCertificate, ACertificateThatCannotBeWrittenStopsTheRunBeforeAnythingIsDestroyed)
{
    TempDir dir;
    writeFile(dir / "victim" / "keep.txt", "must survive");
    struct Case
    {
        std::string file;
        int status;
        std::string words;
    };
    for (const Case& c : {
             Case{"no-such-folder/run.pdf", 1,
                  "cannot write the certificate 'no-such-folder/run.pdf': " + std::string(std::strerror(ENOENT))},
             Case{"run.json", 1, "the report and the certificate would be the same file 'run.json'"},
             Case{"victim/run.pdf", 2,
                  "the certificate 'victim/run.pdf' would lie in 'victim', which this run destroys"},
         }) {
        SCOPED_TRACE(c.file);
        const testsupport::CliResult run =
            runCli({"shred", "--report", "run.json", "--certificate", c.file, "victim"}, {.cwd = dir.path()});
        if (TARVOLIN_CERTIFICATES_AVAILABLE) {
            EXPECT_EQ(run.exitCode, c.status) << run.err;
            EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find("cannot make certificates"), std::string::npos) << run.err;
        }
        EXPECT_EQ(readFile(dir / "victim" / "keep.txt"), "must survive");
        EXPECT_FALSE(fs::exists(dir / "victim" / "run.pdf"));
    }
}
