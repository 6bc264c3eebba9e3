// TShredder: settings, method table, overwrite data and the pass loop of
// OverwriteItem on real files in a scoped temporary folder. Faults (a write
// that fails, a size that cannot be read, a fixed clock) come in through the
// platform seam.

#include "engine/Shredder.h"
#include "support/Random.h"
#include "support/Seams.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/RecordingDialog.h"
#include "tests/support/ShredderTestAccess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testsupport::DialogLog;
using testsupport::readFile;
using testsupport::RecordingDialog;
using testsupport::writeFile;

namespace
{

/// A parent dialog whose Cancel answers true from its n-th call on.
class CancellingParent : public seams::StoringProgressDialog
{
  public:
    // A fromCall of zero or below makes a parent that never cancels, which is how the cancel test
    // builds parents for rows whose source is not Parent.
    explicit CancellingParent(int fromCall) : m_fromCall(fromCall) {}
    // The call is counted only when m_fromCall is positive, because && short-circuits. With
    // fromCall 18, calls 1 to 17 answer false and every call from 18 on answers true, so the
    // engine sees cancel on the 18th poll and on each later one.
    bool Cancel() const override { return m_fromCall > 0 && ++m_calls >= m_fromCall; }

  private:
    int m_fromCall;
    // This is mutable so that the const Cancel override can count its own calls.
    mutable int m_calls = 0;
};

/// Counts what reaches the disk and can make writes fail after N bytes.
struct CountingPlatform : testsupport::ForwardingPlatform
{
    /// A handle that reports its byte count when the engine closes it.
    struct ReportingHandle : testsupport::FaultyFileHandle
    {
        // The limit and fault go to FaultyFileHandle. The handle keeps a reference to the
        // platform's vector, so the CountingPlatform must outlive every handle it opened; each
        // test keeps it alive across the OverwriteItem call.
        ReportingHandle(std::unique_ptr<platform::FileHandle> inner, std::uint64_t limit, testsupport::WriteFault fault,
                        std::vector<std::uint64_t>& out)
            : FaultyFileHandle(std::move(inner), limit, fault), m_out(out)
        {
        }
        // One entry is pushed per handle the engine destroys. Tests that expect exactly one entry
        // therefore check that the engine opened the item once for all its passes.
        ~ReportingHandle() override { m_out.push_back(written()); }
        std::vector<std::uint64_t>& m_out;
    };

    // With all bits set, the limit is never reached in practice, so writes pass through unfaulted
    // unless a test lowers it.
    std::uint64_t limit = ~std::uint64_t{0};
    // This is the kind of failure FaultyFileHandle reports once the byte limit is reached. It is
    // only used when a test sets a lower limit.
    testsupport::WriteFault fault = testsupport::WriteFault::Error;
    std::vector<std::uint64_t> written; ///< bytes written through each closed handle

    // A failed open is passed through with the error the forwarding platform set, and no
    // ReportingHandle is made. In that case nothing is added to written.
    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        auto inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        if (!inner) {
            return nullptr;
        }
        return std::make_unique<ReportingHandle>(std::move(inner), limit, fault, written);
    }
};

// Each test gets its own temporary folder, a shredder, a dialog log fed by the dialog factory, and
// a record of every pass start.
class ShredderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Every progress dialog the engine creates writes into this fixture's dialogs log. Tests
        // that loop reset the log between rounds.
        seams::setProgressDialogFactory([this] { return std::make_unique<RecordingDialog>(dialogs); });
        // Each pass start appends the item and a (pass, total) pair. Tests compare passes against
        // lists such as {1,3},{2,3},{3,3}.
        shredder.OnStartingFileOverwritePass = [this](TShredder&, const fs::path& item, std::int32_t pass,
                                                      std::int32_t total) {
            passItems.push_back(item);
            passes.emplace_back(pass, total);
        };
    }
    // The factory is cleared so that no later test writes into the log of a fixture that has been
    // destroyed.
    void TearDown() override { seams::setProgressDialogFactory({}); }

    // Fill defaults to 'x', so any byte a pass did not reach still reads as 'x' afterwards.
    fs::path file(const std::string& name, std::size_t size, char fill = 'x')
    {
        return writeFile(dir / name, std::string(size, fill));
    }
    // Expected byte counts are derived from this value. For example, with a 4096-byte cluster, a
    // 5-byte file is written to 4096 bytes per pass.
    std::uint64_t cluster() const { return TShredder(testsupport::system()).GetClusterSize(dir.path()); }

    testsupport::TempDir dir;
    TShredder shredder{testsupport::system()};
    DialogLog dialogs;
    std::vector<fs::path> passItems;
    std::vector<std::pair<int, int>> passes;
};

// Each byte becomes two upper-case hex digits, high nibble first, so bytes 0x7F 0x00 give "7F00".
std::string hex(const TShredBlock& block)
{
    std::string s;
    for (std::uint8_t b : block) {
        // The digit table is static so it is built once rather than on every byte.
        static const char digits[] = "0123456789ABCDEF";
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace

// --- settings and method table ------------------------------------------------

TEST(ShredderSettings, DefaultsOfANewShredder)
{
    // A freshly constructed shredder must have these exact settings. Later tests change only the
    // fields they need and rely on the rest, such as IntVerify being off.
    const TShredder s{testsupport::system()};
    EXPECT_TRUE(s.FileDirUseInt);
    EXPECT_TRUE(s.FreeUseInt);
    EXPECT_TRUE(s.ExtFileExe.empty() && s.ExtDirExe.empty() && s.ExtFreeSpaceExe.empty());
    EXPECT_FALSE(s.ExtShredFilesThenDir);
    EXPECT_EQ(s.IntSegmentOffset, 0u);
    EXPECT_EQ(s.IntSegmentLength, 1048576u);
    EXPECT_EQ(s.IntMethod, smPseudorandom);
    EXPECT_EQ(s.IntPasses, 1);
    EXPECT_EQ(s.IntFreeSpcFileSize, 52428800);
    EXPECT_TRUE(s.IntFreeSpcSmartFileSize);
    EXPECT_EQ(s.IntFreeSpcFileCreationBlkSize, 1048576);
    EXPECT_EQ(s.IntFileBufferSize, 1048576);
    EXPECT_EQ(s.IntVerify, svOff);
    // No handler is set by default, so pass data comes from the built-in patterns and cancel comes
    // only from the dialog or parent.
    EXPECT_FALSE(s.OnOverwriteDataReq || s.OnStartingFileOverwritePass || s.OnCheckForUserCancel);
    // The numeric values of the result codes are fixed. srError and srUserCancel are read as uint8
    // and come out as 255 and 254.
    EXPECT_EQ(static_cast<int>(srSuccess), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(srError), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(srUserCancel), 254);
}

TEST(ShredderSettings, MethodTitlesAndPassCounts)
{
    struct Row
    {
        TShredMethod method;
        const char* title;
        // IntPasses is set to 3 before the first count is read and to 0 before the second.
        int passesWith3; // IntPasses = 3
        int passesWith0; // IntPasses = 0
    };
    // The first three methods take their count from IntPasses, so 0 passes gives 0. The others
    // keep a fixed count whatever IntPasses says.
    const Row rows[] = {
        {smZeros, "Zeros", 3, 0},
        {smOnes, "Ones", 3, 0},
        {smPseudorandom, "Pseudorandom data", 3, 0},
        {smRCMP, "RCMP (DSX)", 3, 3},
        {smUSDOD_E, "US DoD 5220.22-M (E)", 3, 3},
        {smUSDOD_ECE, "US DoD 5220.22-M (ECE)", 7, 7},
        {smGutmann, "Gutmann (35 pass)", 35, 35},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        TShredder s{testsupport::system()};
        s.IntMethod = row.method;
        EXPECT_EQ(ShredMethodTitle(row.method), row.title);
        s.IntPasses = 3;
        EXPECT_EQ(s.PassCount(), row.passesWith3);
        s.IntPasses = 0;
        EXPECT_EQ(s.PassCount(), row.passesWith0);
    }
    // A value outside the table yields an empty title rather than failing.
    EXPECT_EQ(ShredMethodTitle(static_cast<TShredMethod>(7)), "");
}

// --- overwrite data -----------------------------------------------------------

TEST(ShredderPassData, FixedPatternsOfEveryMethod)
{
    struct Row
    {
        TShredMethod method;
        int pass;
        const char* bytes; // of a 4-byte buffer that starts as AB AB AB AB
    };
    // The buffer starts as AB bytes, so "ABABABAB" marks a pass the method leaves unchanged.
    // Examples are RCMP pass 4 past its 3 passes, ECE pass 8 past its 7, and the unknown method 9.
    // GeneratePassData still returns true for these.
    const Row rows[] = {
        {smZeros, 1, "00000000"},
        {smZeros, 9, "00000000"},
        {smOnes, 2, "FFFFFFFF"},
        {smRCMP, 1, "00000000"},
        {smRCMP, 2, "FFFFFFFF"},
        {smRCMP, 4, "ABABABAB"},
        {smUSDOD_E, 1, "00000000"},
        {smUSDOD_E, 2, "FFFFFFFF"},
        {smUSDOD_ECE, 4, "7F7F7F7F"},
        {smUSDOD_ECE, 5, "00000000"},
        {smUSDOD_ECE, 6, "FFFFFFFF"},
        {smUSDOD_ECE, 8, "ABABABAB"},
        {smGutmann, 5, "55555555"},
        {smGutmann, 6, "AAAAAAAA"},
        {smGutmann, 7, "92492492"},
        {smGutmann, 8, "49249249"},
        {smGutmann, 9, "24924924"},
        {smGutmann, 10, "00000000"},
        {smGutmann, 17, "77777777"},
        {smGutmann, 25, "FFFFFFFF"},
        {smGutmann, 28, "24924924"},
        {smGutmann, 29, "6DB6DB6D"},
        {smGutmann, 30, "B6DB6DB6"},
        {smGutmann, 31, "DB6DB6DB"},
        {static_cast<TShredMethod>(9), 1, "ABABABAB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "method " << int{row.method} << " pass " << row.pass);
        TShredder s{testsupport::system()};
        s.IntMethod = row.method;
        // Four bytes show a three-byte cycle restarting: for Gutmann pass 7, byte 3 repeats byte
        // 0, giving 92 49 24 92.
        TShredBlock block(4, 0xAB);
        EXPECT_TRUE(s.GeneratePassData(row.pass, block));
        EXPECT_EQ(hex(block), row.bytes);
    }
}

TEST(ShredderPassData, PatternsRepeatFromTheStartOfBlocksOfAnyLength)
{
    // The cycle restarts at byte 0 of every block and runs to its last byte,
    // also where the block is no multiple of the cycle (1048576 is none of 3).
    const std::size_t lengths[] = {1, 2, 3, 7, 36, 37, 4097, 1048576};
    // Byte i of the block must equal pattern[i % 3]. For n = 4097 the last byte, index 4096, is
    // pattern[1], which is B6.
    const std::uint8_t pattern[] = {0x6D, 0xB6, 0xDB}; // Gutmann pass 29
    for (const std::size_t n : lengths) {
        SCOPED_TRACE(n);
        TShredder s{testsupport::system()};
        s.IntMethod = smGutmann;
        TShredBlock block(n, 0xAB);
        ASSERT_TRUE(s.GeneratePassData(29, block));
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Mismatches are counted rather than checked one by one, so a broken 1048576-byte
            // block produces one failure line instead of a million.
            wrong += block[i] != pattern[i % 3] ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(ShredderPassData, RandomPassesUseTheProcessGenerator)
{
    // Passes that draw random bytes, by method.
    const std::pair<TShredMethod, int> randomPasses[] = {{smPseudorandom, 1}, {smUSDOD_E, 3}, {smUSDOD_ECE, 7},
                                                         {smGutmann, 1},      {smGutmann, 4}, {smGutmann, 32},
                                                         {smGutmann, 35}};
    for (const auto& [method, pass] : randomPasses) {
        SCOPED_TRACE(testing::Message() << "method " << int{method} << " pass " << pass);
        TShredder s{testsupport::system()};
        s.IntMethod = method;
        // The generator's documented sequence: state = state * 134775813 + 1,
        // a byte is the top 8 bits of the new state.
        rtl::RandSeed() = 0x12345678u;
        // Every listed pass gives the same eight bytes from the same seed. This shows that the
        // random passes of all methods draw from the one process-wide generator in the same way.
        TShredBlock block(8);
        ASSERT_TRUE(s.GeneratePassData(pass, block));
        EXPECT_EQ(hex(block), "CB79D9F2E6E29DCA");
        // The next fill goes on with the sequence: different data.
        TShredBlock again(8);
        // Without reseeding, the generator's state carries on from the first fill, so a second
        // fill of the same pass must differ from the first.
        ASSERT_TRUE(s.GeneratePassData(pass, again));
        EXPECT_NE(hex(again), hex(block));
    }
}

TEST_F(ShredderTest, SmallItemsGetTheDataOfWholeBufferFills)
{
    // A small item is given only the bytes it needs, but each pass moves the
    // generator on by a whole buffer: every item gets what it would get if
    // each pass had filled the whole buffer.
    const std::size_t sizes[] = {100, 5000, 3 * 1048576 + 17};
    // Two methods are checked: pseudorandom, which has one pass, and Gutmann, whose 35 passes mix
    // fixed patterns with random ones.
    for (const TShredMethod method : {smPseudorandom, smGutmann}) {
        SCOPED_TRACE(int{method});
        shredder.IntMethod = method;
        shredder.IntPasses = 1;
        // The files are rewritten for each method, because the first round leaves them holding
        // overwritten data.
        std::vector<fs::path> files;
        for (const std::size_t size : sizes) {
            files.push_back(file("item " + std::to_string(size), size));
        }
        // Gutmann: only pass 35 is compared; it is random, like passes 1 to 4.
        const std::int32_t passCount = shredder.PassCount();
        std::vector<TShredBlock> lastPass;
        rtl::RandSeed() = 0x0BADF00Du;
        // The reference draws one full 1048576-byte buffer for every pass of every item, in the
        // same order the shredder will use. It keeps only the last pass's block for each item.
        TShredder reference{testsupport::system()};
        reference.IntMethod = method;
        // The generator advances through all passes of item 0, then all passes of item 1, and so
        // on. This order must match the order of the OverwriteItem calls below.
        for (std::size_t i = 0; i < files.size(); ++i) {
            for (std::int32_t p = 1; p <= passCount; ++p) {
                TShredBlock block(1048576);
                ASSERT_TRUE(reference.GeneratePassData(p, block));
                if (p == passCount) {
                    lastPass.push_back(block);
                }
            }
        }
        // Reseeding to the same value makes the shredder's draws line up with the reference
        // sequence.
        rtl::RandSeed() = 0x0BADF00Du;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The last argument keeps the file, so its content can be read back and compared.
            ASSERT_EQ(TShredderTestAccess::OverwriteItem(shredder, files[i], false, true, nullptr, true), srSuccess);
            const std::string data = readFile(files[i]);
            ASSERT_EQ(data.size(), sizes[i]);
            // The buffer repeats over an item larger than it.
            for (std::size_t at = 0; at < data.size(); at += 1048576) {
                // The last piece is shorter whenever the size is not a multiple of the buffer, for
                // example 17 bytes here.
                const std::size_t n = std::min<std::size_t>(1048576, data.size() - at);
                EXPECT_EQ(std::memcmp(data.data() + at, lastPass[i].data(), n), 0) << "item " << i << " at " << at;
            }
        }
    }
}

TEST(ShredderPassData, RcmpStampUsesLocalTimeAndDecimalSeparator)
{
    struct FixedClock : testsupport::ForwardingPlatform
    {
        // The clock returns a fixed local time, so the stamp written by the pass is known in
        // advance.
        platform::LocalDateTime localNow() override { return {2015, 4, 23, 9, 5, 3, 0}; }
    } clock;
    // The fixed clock is installed only while `use` lives, and it forwards every other call to the
    // platform underneath.
    testsupport::ScopedPlatform use(clock);
    TShredder s{testsupport::system()};
    s.IntMethod = smRCMP;
    TShredBlock block(40);
    ASSERT_TRUE(s.GeneratePassData(3, block));
    const std::string text(block.begin(), block.end());
    // The 18-character stamp repeats from byte 0. Forty bytes hold two full copies plus the first
    // 4 characters of a third (18 + 18 + 4).
    EXPECT_EQ(text, std::string("1.4020150423090503") + "1.4020150423090503" + "1.40");
    // This confirms the repeat period is 18 characters.
    EXPECT_EQ(block[18], block[0]);
}

TEST(ShredderPassData, HandlerSuppliesTheDataOfEveryPass)
{
    TShredder s{testsupport::system()};
    s.IntMethod = smGutmann;
    std::vector<std::uint32_t> required;
    bool answer = true;
    bool touchFlag = true;
    // The handler checks that the sender is the shredder itself and that ok arrives true. It fills
    // the block with the pass number, so each pass's output can be told apart.
    s.OnOverwriteDataReq = [&](TShredder& sender, std::int32_t pass, std::uint32_t bytes, bool& ok, TShredBlock& out) {
        EXPECT_EQ(&sender, &s);
        EXPECT_TRUE(ok);
        required.push_back(bytes);
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(pass));
        if (touchFlag) {
            // ok is changed only while touchFlag is set. Otherwise the true value the engine
            // passed in stays.
            ok = answer;
        }
    };
    TShredBlock block(5);
    EXPECT_TRUE(s.GeneratePassData(7, block)); // no Gutmann pattern: the handler decides
    EXPECT_EQ(hex(block), "0707070707");
    answer = false;
    // A false ok from the handler makes GeneratePassData return false, even though the block was
    // filled.
    EXPECT_FALSE(s.GeneratePassData(8, block));
    touchFlag = false; // a handler that leaves the flag alone succeeds
    EXPECT_TRUE(s.GeneratePassData(9, block));
    // Each request asks for exactly the block's length, which is 5 bytes here.
    EXPECT_EQ(required, (std::vector<std::uint32_t>{5, 5, 5}));
    // Setting a data handler does not change the method's pass count.
    EXPECT_EQ(s.PassCount(), 35);
}

// --- cluster size ---------------------------------------------------------------

TEST_F(ShredderTest, ClusterSizeOfTheFileSystemOrOfTheParent)
{
    // The structure is zero-initialised before statvfs fills it.
    struct statvfs st
    {
    };
    ASSERT_EQ(statvfs(dir.path().c_str(), &st), 0);
    // The expected value is the fragment size the file system reports for the temporary folder.
    const auto expected = static_cast<std::uint32_t>(st.f_frsize);
    EXPECT_EQ(TShredder(testsupport::system()).GetClusterSize(file("f", 1)), expected);
    // A path that does not exist yet, inside an existing folder, gets its parent folder's cluster
    // size.
    EXPECT_EQ(TShredder(testsupport::system()).GetClusterSize(dir / "not-yet"), expected);
    // When neither the path nor its folder can be resolved, the size falls back to 1. The same
    // holds for an empty path.
    EXPECT_EQ(TShredder(testsupport::system()).GetClusterSize("/no/such/folder/file"), 1u);
    EXPECT_EQ(TShredder(testsupport::system()).GetClusterSize(""), 1u);
}

// --- OverwriteItem ----------------------------------------------------------------

TEST_F(ShredderTest, OverwritesEveryPassUpToTheClusterEnd)
{
    const std::uint64_t c = cluster();
    // The sizes are an empty file, one byte, exactly one cluster, and 12293 bytes, which spans
    // four 4096-byte buffers.
    const std::size_t sizes[] = {0, 1, static_cast<std::size_t>(c), 3 * 4096 + 5};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const fs::path f = file("item " + std::to_string(size), size);
        shredder.IntMethod = smOnes;
        shredder.IntPasses = 3;
        shredder.IntFileBufferSize = 4096;
        // Each size gets a fresh counting platform and cleared logs, because the fixture's logs
        // and the handle list would otherwise accumulate across rounds.
        CountingPlatform counting;
        testsupport::ScopedPlatform use(counting);
        dialogs = {};
        passes.clear();

        // The third argument is false here, and the dialog is shown. In the deletion test it is
        // true, and the dialog stays hidden.
        EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, false, nullptr, true), srSuccess);
        EXPECT_EQ(shredder.LastIntShredResult(), srSuccess);

        // Every pass reaches the end of the last cluster; a kept file then
        // gets its own length back.
        const std::uint64_t expected = (size + c - 1) / c * c;
        // For example, with a 4096-byte cluster, 12293 bytes round up to 16384, so three passes
        // write 49152 bytes through one handle. Size 0 rounds to 0 and writes nothing.
        EXPECT_EQ(fs::file_size(f), size);
        EXPECT_EQ(readFile(f), std::string(size, '\xFF'));
        ASSERT_EQ(counting.written.size(), 1u);
        EXPECT_EQ(counting.written[0], 3 * expected);
        // Every pass starts, also over an empty file.
        EXPECT_EQ(passes, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        // One title is set per pass, each naming the method, the pass out of the total, and the
        // item's path.
        ASSERT_EQ(dialogs.titles.size(), 3u);
        EXPECT_EQ(dialogs.titles[1], "Tarvolin (Ones pass 2/3) " + f.native());
        // A single dialog serves all three passes of the item.
        EXPECT_EQ(dialogs.created, 1);
        EXPECT_TRUE(dialogs.shown);
        EXPECT_TRUE(dialogs.showTimeRemaining);
    }
}

TEST_F(ShredderTest, DeletesAfterwardsUnlessLeaveFileAndStaysHiddenWhenSilent)
{
    // The file is 5000 bytes of zeros-method overwrite with the last argument false, which means
    // the file is not left.
    const fs::path f = file("doc.txt", 5000);
    shredder.IntMethod = smZeros;
    EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, false), srSuccess);
    EXPECT_FALSE(fs::exists(f));
    // Nothing remains in the folder under any name after deletion.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(dialogs.shown);
    // The dialog is still created when it stays hidden.
    EXPECT_EQ(dialogs.created, 1);
}

TEST_F(ShredderTest, DataHandlerIsAskedBeforeEveryBlock)
{
    const fs::path f = file("h", 3 * 4096);
    shredder.IntFileBufferSize = 4096;
    shredder.IntMethod = smUSDOD_E;
    int calls = 0;
    // The handler never touches ok, so every request succeeds. Each pass writes the digit of its
    // number.
    shredder.OnOverwriteDataReq = [&](TShredder&, std::int32_t pass, std::uint32_t bytes, bool&, TShredBlock& out) {
        EXPECT_EQ(bytes, 4096u);
        ++calls;
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>('0' + pass));
    };
    EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, true), srSuccess);
    // Three passes of three 4096-byte blocks each give 9 requests.
    EXPECT_EQ(calls, 9);
    // The last pass wins, so every byte reads '3'.
    EXPECT_EQ(readFile(f), std::string(3 * 4096, '3'));
    // With a data handler set, the title names the method as Custom instead of the set method's
    // title.
    EXPECT_EQ(dialogs.titles[0], "Tarvolin (Custom pass 1/3) " + f.native());
}

TEST_F(ShredderTest, SegmentOnlyWritesTheSegment)
{
    struct Row
    {
        std::uint64_t offset, length;
        std::size_t firstChanged, changed;
        TShredResult result;
    };
    // A changed count of 0 leaves the whole file as 'x'. The two rows that start at or past the
    // end of the 65536-byte file write nothing and still report srError.
    const Row rows[] = {
        {8192, 10000, 8192, 10000, srSuccess}, // inside the file
        {0, 4096, 0, 4096, srSuccess},         // the defaults' shape: from the start
        {1 << 20, 4096, 0, 0, srError},        // starts past the end: nothing, and no success
        {65536, 4096, 0, 0, srError},          // starts at the end
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        const fs::path f = file("seg", 65536);
        shredder.IntMethod = smOnes;
        shredder.IntFileBufferSize = 4096;
        shredder.IntSegmentOffset = row.offset;
        shredder.IntSegmentLength = row.length;
        // The second argument is true here; this is the only test in this section that passes it.
        EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, true, true, nullptr, true), row.result);
        std::string expected(65536, 'x');
        // The segment is not rounded to clusters. Offset 8192 with length 10000 changes exactly
        // bytes 8192 to 18191.
        expected.replace(row.firstChanged, row.changed, row.changed, '\xFF');
        EXPECT_EQ(readFile(f), expected);
    }
}

TEST_F(ShredderTest, CancelIsCheckedBeforeEveryBlockInItsOrder)
{
    // 16 blocks per pass, 3 passes. Polls: 1 at the start of pass 1, 2..17
    // before its blocks, 18 at the start of pass 2, 19.. before its blocks.
    enum Source
    {
        // These are the three places the engine takes a cancel from: the dialog, the parent dialog
        // and the handler.
        Dialog,
        Parent,
        Handler
    };
    struct Row
    {
        Source source;
        int poll;
        std::uint64_t blocksWritten;
        std::vector<std::pair<int, int>> passes;
    };
    const std::vector<std::pair<int, int>> one = {{1, 3}}, two = {{1, 3}, {2, 3}};
    // Handler poll 22 is the fourth block of pass 2, so 16 + 3 = 19 blocks are written. The
    // parent's poll 18 is the start of pass 2, after that pass was announced, so only pass 1's 16
    // blocks are written.
    const Row rows[] = {
        {Handler, 1, 0, one},   {Dialog, 1, 0, one},   {Parent, 1, 0, one},
        {Handler, 22, 19, two}, {Dialog, 22, 19, two}, {Parent, 18, 16, two},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "source " << row.source << " poll " << row.poll);
        // Each row runs once keeping the file and once asking for deletion, to check what a cancel
        // does to the item.
        for (bool leaveFile : {true, false}) {
            const fs::path f = file("c", 16 * 4096);
            TShredder s{testsupport::system()};
            s.IntMethod = smOnes;
            s.IntPasses = 3;
            s.IntFileBufferSize = 4096;
            // The fixture's pass recorder is copied onto this local shredder, so passes fills for
            // it too.
            s.OnStartingFileOverwritePass = shredder.OnStartingFileOverwritePass;
            // This counts every poll of the handler.
            int handlerPolls = 0;
            if (row.source == Handler) {
                // The flag is the engine's: once set it stays set.
                s.OnCheckForUserCancel = [&](TShredder&, bool& cancel) {
                    // Cancel is set only on the matching poll and never cleared. Later polls rely
                    // on the engine keeping it set.
                    if (++handlerPolls == row.poll) {
                        cancel = true;
                    }
                };
            }
            dialogs = {};
            // Zero means the recording dialog never cancels. Only the row's own source stops the
            // passes.
            dialogs.cancelFromCall = row.source == Dialog ? row.poll : 0;
            // This parent cancels only for Parent rows, from the row's poll on.
            CancellingParent parent(row.source == Parent ? row.poll : 0);
            passes.clear();
            CountingPlatform counting;
            testsupport::ScopedPlatform use(counting);

            EXPECT_EQ(TShredderTestAccess::OverwriteItem(s, f, false, true, &parent, leaveFile), srUserCancel);
            EXPECT_EQ(s.LastIntShredResult(), srUserCancel);
            ASSERT_FALSE(counting.written.empty());
            // The first closed handle's count shows exactly how many 4096-byte blocks reached the
            // disk before the cancel.
            EXPECT_EQ(counting.written[0], row.blocksWritten * 4096);
            EXPECT_EQ(passes, row.passes);
            // A cancelled item is deleted once one whole pass reached all of
            // it; cancelled in its first pass, it is kept with its name.
            EXPECT_EQ(fs::exists(f), leaveFile || row.passes.size() == 1);
            // An item kept despite the request to delete it reports this in LastError.
            if (!leaveFile && row.passes.size() == 1) {
                EXPECT_NE(s.LastError().find("kept"), std::string::npos) << s.LastError();
            }
        }
    }
}

TEST_F(ShredderTest, ExceptionFromAHandlerCountsAsCancel)
{
    const fs::path f = file("t", 100);
    // The pass-start handler throws on the very first pass, before any block is written.
    shredder.OnStartingFileOverwritePass = [](TShredder&, const fs::path&, std::int32_t, std::int32_t) {
        throw std::runtime_error("boom");
    };
    // The exception does not escape OverwriteItem; it becomes srUserCancel.
    EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, false), srUserCancel);
    EXPECT_TRUE(fs::exists(f)) << "not one pass was done";
}

TEST_F(ShredderTest, FailedWriteAbandonsThePassesAndKeepsTheFile)
{
    // Both a plain write error and a full disk must end the same way.
    for (auto fault : {testsupport::WriteFault::Error, testsupport::WriteFault::DiskFull}) {
        SCOPED_TRACE(static_cast<int>(fault));
        const fs::path f = file("w", 64 * 1024);
        shredder.IntMethod = smOnes;
        shredder.IntPasses = 3;
        shredder.IntFileBufferSize = 4096;
        passes.clear();
        CountingPlatform failing;
        // After 10000 bytes the handle fails. With 4096-byte blocks, that is two full blocks and
        // 1808 bytes of the third.
        failing.limit = 10000;
        failing.fault = fault;
        testsupport::ScopedPlatform use(failing);

        // The result is srError, although the last argument asks for deletion.
        EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, false), srError);
        EXPECT_EQ(shredder.LastIntShredResult(), srError);
        // Only pass 1 was announced, so no later pass started after the failure.
        EXPECT_EQ(passes, (std::vector<std::pair<int, int>>{{1, 3}}));
        // Not deleted: the unwritten rest of the data is still there.
        ASSERT_TRUE(fs::exists(f));
        const std::string content = readFile(f);
        // The bytes written before the failure hold the ones pattern, and everything after byte
        // 10000 is the original data.
        EXPECT_EQ(content.substr(0, 10000), std::string(10000, '\xFF'));
        EXPECT_EQ(content.substr(10000), std::string(64 * 1024 - 10000, 'x'));
    }
}

TEST_F(ShredderTest, HandlerWithoutDataFailsTheItem)
{
    const fs::path f = file("d", 8192);
    shredder.IntFileBufferSize = 4096;
    int calls = 0;
    // The handler's first request succeeds and its second fails. The first block of pass 1 is
    // written as zeros, and the pass stops at the second.
    shredder.OnOverwriteDataReq = [&](TShredder&, std::int32_t, std::uint32_t, bool& ok, TShredBlock& out) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        ok = ++calls < 2;
    };
    EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, false), srError);
    ASSERT_TRUE(fs::exists(f));
    // The second 4096 bytes are untouched, because the block whose data was refused is never
    // written.
    EXPECT_EQ(readFile(f), std::string(4096, '\0') + std::string(4096, 'x'));
}

TEST_F(ShredderTest, ItemThatCannotBeOpenedOrSizedIsNeitherWrittenNorDeleted)
{
    // A handle that cannot tell its size.
    struct SizelessHandle : platform::FileHandle
    {
        std::unique_ptr<platform::FileHandle> inner;
        int writes = 0;
        // The handle always reports an error for its size. Every other call is forwarded to the
        // real handle.
        platform::SysResult<std::int64_t> size() override { return {0, platform::errInvalid()}; }
        platform::SysError seek(std::uint64_t o) override { return inner->seek(o); }
        platform::SysResult<std::size_t> write(const void* d, std::size_t n) override
        {
            // Writes are counted so that a write made despite the unknown size would be visible.
            ++writes;
            return inner->write(d, n);
        }
        platform::SysError truncateHere() override { return inner->truncateHere(); }
        platform::SysResult<platform::FileTime> lastWriteTime() override { return inner->lastWriteTime(); }
        platform::SysError setTimes(platform::FileTime a, platform::FileTime m) override
        {
            return inner->setTimes(a, m);
        }
        platform::SysResult<std::uint32_t> clusterSize() override { return inner->clusterSize(); }
        platform::SysResult<bool> writesInPlace() override { return inner->writesInPlace(); }
    };
    enum Fault
    {
        OpenDenied,
        SizeUnknown,
        DeviceSizeUnknown
    };
    struct Faulty : testsupport::ForwardingPlatform
    {
        Fault fault = OpenDenied;
        fs::path item;
        int writes = 0;
        // In the DeviceSizeUnknown case the item itself claims to be a block device. partitionInfo
        // always fails, so no device size can be found either.
        bool isBlockDevice(const platform::Path& p) override
        {
            return (fault == DeviceSizeUnknown && p == item) || ForwardingPlatform::isBlockDevice(p);
        }
        platform::SysResult<platform::PartitionInfo> partitionInfo(const platform::Path&) override
        {
            return {{}, platform::errNotSupported()};
        }
        std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& p, platform::OpenMode m,
                                                               platform::SysError& e) override
        {
            // The open is refused with access denied, and no handle is returned.
            if (fault == OpenDenied) {
                e = platform::errAccessDenied();
                return nullptr;
            }
            auto h = std::make_unique<SizelessHandle>();
            h->inner = ForwardingPlatform::openForOverwrite(p, m, e);
            // A handle is returned only if the real open succeeded. Otherwise the inner handle's
            // error stays in e.
            return h->inner ? std::move(h) : nullptr;
        }
    };
    for (Fault fault : {OpenDenied, SizeUnknown, DeviceSizeUnknown}) {
        SCOPED_TRACE(static_cast<int>(fault));
        const fs::path f = file("s", 5000);
        Faulty faulty;
        faulty.fault = fault;
        faulty.item = f;
        testsupport::ScopedPlatform use(faulty);
        passes.clear();
        // The last argument is true only in the device case. The other faults ask for deletion,
        // and the item must still stay.
        EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, fault == DeviceSizeUnknown),
                  srError);
        // No pass was announced and the content is untouched, so the engine stopped before the
        // pass loop.
        EXPECT_TRUE(passes.empty());
        EXPECT_EQ(readFile(f), std::string(5000, 'x'));
    }
}

// --- only the runs of a file that hold data ---------------------------------------------

namespace
{
/// Files whose handles report the given runs of data (or an error) instead
/// of their own.
struct RangesPlatform : testsupport::ForwardingPlatform
{
    struct RangesHandle : testsupport::FaultyFileHandle
    {
        RangesHandle(std::unique_ptr<platform::FileHandle> inner, const RangesPlatform& owner)
            : FaultyFileHandle(std::move(inner), ~std::uint64_t{0}, testsupport::WriteFault::Error), m_owner(owner)
        {
        }
        // The fixed runs and error are returned whatever the file really holds, so a test can
        // describe a sparse layout on an ordinary file.
        platform::SysResult<std::vector<Range>> dataRanges() override { return {m_owner.ranges, m_owner.rangesError}; }
        // This is a reference to the platform, which must outlive the handles it opened. Each test
        // keeps it alive until the end of the round.
        const RangesPlatform& m_owner;
    };

    std::vector<platform::FileHandle::Range> ranges;
    // Zero means the run list is reported without error.
    platform::SysError rangesError = 0;

    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        auto inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        return inner ? std::make_unique<RangesHandle>(std::move(inner), *this) : nullptr;
    }
};
} // namespace

TEST_F(ShredderTest, PassesWriteOnlyTheRunsThatHoldDataRoundedToClusters)
{
    const std::uint64_t c = cluster();
    // The file is 16 clusters and 100 bytes, so its last cluster is mostly slack past the end of
    // the file.
    const std::uint64_t size = 16 * c + 100;
    struct Span
    {
        std::uint64_t begin, end;
    };
    struct Row
    {
        const char* name;
        std::vector<platform::FileHandle::Range> ranges;
        platform::SysError error;
        std::vector<Span> written; ///< bytes that change (within the file)
        std::uint64_t toWrite;     ///< bytes per pass, as the progress counts them
    };
    // Runs are rounded out to whole clusters. {c+10, 10} becomes [c, 2c), and {5c, 2c} stays [5c,
    // 7c), so 3c bytes are written per pass. With no runs, nothing is written and the call still
    // succeeds.
    const Row rows[] = {
        {"whole", {{0, size}}, 0, {{0, size}}, 17 * c},
        {"two runs", {{c + 10, 10}, {5 * c, 2 * c}}, 0, {{c, 2 * c}, {5 * c, 7 * c}}, 3 * c},
        {"touching runs join", {{0, c / 2}, {c / 2, c}}, 0, {{0, 2 * c}}, 2 * c},
        {"last cluster with its slack", {{16 * c + 50, 50}}, 0, {{16 * c, size}}, c},
        {"no data", {}, 0, {}, 0},
        {"runs unreadable: the whole file", {{c, 1}}, platform::errInvalid(), {{0, size}}, 17 * c},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path f = file("sparse", static_cast<std::size_t>(size));
        shredder.IntMethod = smOnes;
        shredder.IntPasses = 2;
        shredder.IntFileBufferSize = 4096;
        // This is a fresh platform per row, with the row's runs and error installed for this round
        // only.
        RangesPlatform ranges;
        ranges.ranges = row.ranges;
        ranges.rangesError = row.error;
        testsupport::ScopedPlatform use(ranges);
        dialogs = {};

        EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, true), srSuccess)
            << shredder.LastError();
        std::string expected(static_cast<std::size_t>(size), 'x');
        for (const Span& span : row.written) {
            // The 'x' bytes inside each span become ones. A span ending at size stops at the
            // file's own length, even though the last cluster's slack is written too.
            expected.replace(span.begin, span.end - span.begin, span.end - span.begin, '\xFF');
        }
        EXPECT_EQ(readFile(f), expected) << "the file gets its own length back, and only its data is written";
        // The dialog's maximum is the byte count of one pass. For "last cluster with its slack",
        // that is one whole cluster although only 100 file bytes change.
        EXPECT_EQ(dialogs.lastMax, static_cast<std::int64_t>(row.toWrite));
    }
}

TEST_F(ShredderTest, SegmentOfASparseFileCoversItWhenItHoldsAllItsData)
{
    const std::uint64_t c = cluster();
    struct Row
    {
        const char* name;
        std::vector<platform::FileHandle::Range> ranges;
        TShredResult result;
        std::uint64_t offset = 0;
        std::uint64_t length = 0; ///< 0: 8 clusters
    };
    // The segment defaults to offset 0 and 8 clusters. If data lies beyond it, the segment cannot
    // cover the file, and the item is kept after its segment is written.
    const Row rows[] = {
        {"data inside the segment", {{c, c}, {3 * c, 10}}, srSuccess},
        {"data beyond the segment", {{c, c}, {10 * c, c}}, srError},
        {"segment exactly over data inside a cluster", {{c + 10, 10}}, srSuccess, c + 10, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path f = file("segment", static_cast<std::size_t>(16 * c));
        shredder.IntMethod = smOnes;
        shredder.IntSegmentOffset = row.offset;
        // A zero length in the row means 8 clusters. The third row sets an exact 10-byte segment.
        shredder.IntSegmentLength = row.length == 0 ? 8 * c : row.length;
        RangesPlatform ranges;
        ranges.ranges = row.ranges;
        testsupport::ScopedPlatform use(ranges);

        // The item is destroyed only when the segment held all its data. On success the file is
        // gone.
        EXPECT_EQ(shredder.DestroyFileOrDir(f, true, true, false), row.result) << shredder.LastError();
        EXPECT_EQ(fs::exists(f), row.result != srSuccess);
        if (row.result != srSuccess) {
            EXPECT_NE(shredder.LastError().find("kept"), std::string::npos) << shredder.LastError();
            std::string expected(static_cast<std::size_t>(16 * c), 'x');
            // Only the data run inside the segment, [c, 2c), is overwritten. The run at 10c beyond
            // the segment keeps its 'x' bytes.
            expected.replace(c, c, c, '\xFF');
            EXPECT_EQ(readFile(f), expected);
        }
    }
}

TEST_F(ShredderTest, BufferSizeBelowOneFallsBackToTheDefault)
{
    // Zero and a negative size must both behave like the default buffer.
    for (std::int32_t bad : {0, -5}) {
        const fs::path f = file("b", 3000);
        shredder.IntMethod = smOnes;
        shredder.IntFileBufferSize = bad;
        // A pass that never advances would poll forever; stop it after a while.
        int polls = 0;
        // After 1000 polls the handler cancels, so a pass that never advances ends with
        // srUserCancel instead of hanging.
        shredder.OnCheckForUserCancel = [&](TShredder&, bool& cancel) { cancel = ++polls > 1000; };
        EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, true), srSuccess);
        // Two polls, one at the pass start and one before the single block, show that all 3000
        // bytes went out in one buffer.
        EXPECT_EQ(polls, 2); // pass start and one block
        EXPECT_EQ(readFile(f), std::string(3000, '\xFF')) << "every byte, with the file's own length";
    }
}

TEST_F(ShredderTest, ZeroPassesOverwriteNothingAndKeepTheFile)
{
    const fs::path f = file("z", 10);
    shredder.IntMethod = smZeros;
    // With zero passes, the zeros method's count is 0.
    shredder.IntPasses = 0;
    // No pass is an error, and the file is kept even though the last argument asks for deletion.
    EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, f, false, true, nullptr, false), srError);
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ(readFile(f), std::string(10, 'x'));
}

// --- reading back what a pass wrote --------------------------------------------

namespace
{

/// A disk that, once, keeps something other than what a pass asked for: the
/// write that reaches byte `at` for the `nth` time lands with that byte
/// flipped, and still reports success. With `readFails`, reading byte `at`
/// back fails instead.
struct UnfaithfulDisk : testsupport::ForwardingPlatform
{
    struct Handle : testsupport::FaultyFileHandle
    {
        Handle(std::unique_ptr<platform::FileHandle> inner, UnfaithfulDisk& disk)
            : FaultyFileHandle(std::move(inner), ~std::uint64_t{0}, testsupport::WriteFault::Error), m_disk(disk)
        {
        }
        // The position is tracked so that write can tell which file bytes a call covers.
        platform::SysError seek(std::uint64_t offset) override
        {
            m_position = offset;
            return FaultyFileHandle::seek(offset);
        }
        platform::SysResult<std::size_t> write(const void* data, std::size_t length) override
        {
            std::vector<std::uint8_t> landed(static_cast<const std::uint8_t*>(data),
                                             static_cast<const std::uint8_t*>(data) + length);
            // Only writes that cover `at` are counted, because && short-circuits. On the nth such
            // write the byte is flipped, unless the disk is set to fail the read instead.
            if (m_disk.at >= m_position && m_disk.at < m_position + length && ++m_disk.writesOver == m_disk.nth &&
                !m_disk.readFails) {
                // XOR with a non-zero value guarantees the stored byte differs from what the pass
                // asked for.
                landed[m_disk.at - m_position] ^= 0x5A;
            }
            const platform::SysResult<std::size_t> written = FaultyFileHandle::write(landed.data(), length);
            // The position advances by what was actually written, so the next write's range is
            // measured correctly.
            m_position += written.value;
            return written;
        }
        platform::SysResult<std::size_t> readFromMedium(std::uint64_t offset, void* data, std::size_t length) override
        {
            ++m_disk.reads;
            // A read fails only once the nth write over `at` has happened and the read covers
            // `at`. Reads before that succeed.
            if (m_disk.readFails && m_disk.writesOver >= m_disk.nth && m_disk.at >= offset &&
                m_disk.at < offset + length) {
                // The bytes before `at` are really read and reported, together with EIO, as a
                // partial read.
                const std::size_t before = static_cast<std::size_t>(m_disk.at - offset);
                const platform::SysResult<std::size_t> got = FaultyFileHandle::readFromMedium(offset, data, before);
                return {got.value, EIO};
            }
            return FaultyFileHandle::readFromMedium(offset, data, length);
        }
        UnfaithfulDisk& m_disk;
        std::uint64_t m_position = 0;
    };

    std::uint64_t at = 0;
    int nth = 0;
    bool readFails = false;
    // This counts the writes that covered `at`. Each pass writes every byte once, so the nth such
    // write belongs to pass nth.
    int writesOver = 0;
    // Reads that reach the medium are counted, which shows whether any read-back happened.
    int reads = 0;

    std::unique_ptr<platform::FileHandle> openForOverwrite(const platform::Path& path, platform::OpenMode mode,
                                                           platform::SysError& error) override
    {
        auto inner = ForwardingPlatform::openForOverwrite(path, mode, error);
        return inner ? std::make_unique<Handle>(std::move(inner), *this) : nullptr;
    }
};

} // namespace

TEST_F(ShredderTest, ReadBackFailsTheItemAtTheByteAndPassItWentWrongAndKeepsTheFile)
{
    // 70001 bytes: the last cluster's slack is written and read back too.
    const std::uint64_t c = cluster();
    // For example, with a 4096-byte cluster, 70001 bytes round up to 73728, so inSlack is 73727.
    // That byte lies past the file's end but is still written and read back.
    const std::uint64_t size = 70001;
    const std::uint64_t inSlack = (size + c - 1) / c * c - 1;
    struct Case
    {
        TShredVerify verify;
        std::uint64_t at;
        int nth; ///< the pass whose write goes wrong
        bool readFails;
        std::string message; ///< empty: the file is destroyed
    };
    // With svLastPass, a fault in pass 2 goes unseen because pass 3 overwrites it. With
    // verification off, nothing is read at all.
    const Case cases[] = {
        {svAllPasses, inSlack, 2, false, "verification failed at byte " + std::to_string(inSlack) + " in pass 2"},
        {svAllPasses, 5, 1, false, "verification failed at byte 5 in pass 1"},
        {svLastPass, 40000, 3, false, "verification failed at byte 40000 in pass 3"},
        {svLastPass, 40000, 3, true, "verification failed at byte 40000 in pass 3: " + platform::errorText(EIO)},
        // Only the last pass is read back, and none by default.
        {svLastPass, 40000, 2, false, ""},
        {svOff, 40000, 3, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message.empty() ? "destroyed" : k.message);
        const fs::path f = file("verified", size);
        shredder.IntMethod = smPseudorandom;
        shredder.IntPasses = 3;
        // With a 16384-byte buffer, each pass still writes every byte exactly once, so nth names
        // the failing pass.
        shredder.IntFileBufferSize = 16384;
        shredder.IntVerify = k.verify;
        UnfaithfulDisk disk;
        disk.at = k.at;
        disk.nth = k.nth;
        disk.readFails = k.readFails;
        testsupport::ScopedPlatform use(disk);
        passes.clear();

        const TShredResult result = shredder.DestroyFileOrDir(f, false, true, false);
        if (k.message.empty()) {
            EXPECT_EQ(result, srSuccess) << shredder.LastError();
            EXPECT_FALSE(fs::exists(f));
            // Read-backs happen exactly when verification is on.
            EXPECT_EQ(disk.reads > 0, k.verify != svOff);
            continue;
        }
        EXPECT_EQ(result, srError);
        // The message names the byte and the pass, adds the read error text when the read failed,
        // and always ends with "; it was kept".
        EXPECT_EQ(shredder.LastError(), k.message + "; it was kept");
        // The file stays as the failed pass left it, with its own length,
        // and no later pass ran.
        ASSERT_TRUE(fs::exists(f));
        EXPECT_EQ(fs::file_size(f), size);
        // The file no longer holds its original 'x' content. It keeps its own length.
        EXPECT_NE(readFile(f), std::string(size, 'x'));
        // The number of passes announced equals the failing pass, so no pass ran after the failed
        // read-back.
        EXPECT_EQ(static_cast<int>(passes.size()), k.nth);
    }
}
