// TShredder::DestroyRegKey against an in-memory registry put in place through
// the platform seam: the root prefixes, the replacement data of each value
// type, the order of overwriting, flushing and deleting, refused names, keys
// that cannot be opened or deleted and refused writes. The same operation
// runs against a real registry in tests/win/RegistryWinTests.cpp.

#include "engine/Shredder.h"
#include "support/platform/Registry.h"
#include "tests/support/ForwardingPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using platform::RegistryRoot;
using platform::RegistryValueData;
using platform::RegistryValueInfo;
using platform::SysError;
using platform::SysResult;
using Bytes = std::vector<std::uint8_t>;

namespace
{

// One stored value: its name, type code and raw bytes. The defaulted equality lets the tests
// compare whole keys before and after an operation.
struct FakeValue
{
    std::string name;
    std::uint32_t type = platform::regNone;
    Bytes data;
    bool operator==(const FakeValue&) const = default;
};

// A key node. Values keep the order they were added in, and `setValue` replaces a value in place.
// Subkeys hold only the names of direct children, so the order of the depth-first walk follows the
// order in which `add` created them.
struct FakeKey
{
    std::vector<FakeValue> values;
    std::vector<std::string> subkeys; ///< one level, in the order listed
    bool operator==(const FakeKey&) const = default;
};

/// A registry in memory. Keys are "R:path" ("U:Software\x" for
/// HKEY_USERS\Software\x); every call that changes something or opens a key
/// is logged as "open K", "set K:value", "flush K", "close K", "delete K".
class FakeRegistry : public platform::Registry
{
  public:
    // Maps each id made by `id()` to its node. A key exists exactly while it is in this map, and
    // `add` creates the missing parents.
    std::map<std::string, FakeKey> keys;
    // Filled by `FakeOpenKey`'s constructor and destructor, `setValue`, `flush` and `deleteKey`.
    // Reads are not logged, so the tests can compare this list exactly.
    std::vector<std::string> log;
    std::set<std::string> refuseOpen;   ///< keys whose open gives errAccessDenied
    std::set<std::string> refuseDelete; ///< keys whose deletion gives errAccessDenied
    std::set<std::string> refuseWrite;  ///< "K:value" whose write gives errAccessDenied

    // Picks the letter by the root's numeric position. For example, the second root with path
    // "T\\k" gives "C:T\\k".
    static std::string id(RegistryRoot root, const std::string& path)
    {
        static const char* const kLetters = "RCMUGD"; // in the order of RegistryRoot
        return std::string(1, kLetters[static_cast<int>(root)]) + ":" + path;
    }

    /// Adds a key (and the keys above it, below its root) with values.
    void add(const std::string& key, std::vector<FakeValue> values = {})
    {
        // Requiring `cut > 2` means a backslash splits the key only when it falls after the first
        // path character. So "C:T" has no parent, while "C:T\\k\\b" first adds "C:T\\k", and
        // through it "C:T".
        const auto cut = key.rfind('\\');
        if (cut != std::string::npos && cut > 2) {
            const std::string parent = key.substr(0, cut);
            if (!keys.contains(parent)) {
                add(parent);
            }
            // Appending lists the children in the order they were added. The expected logs below
            // depend on that order, for example b before d.
            keys[parent].subkeys.push_back(key.substr(cut + 1));
        }
        // Replaces only the values and keeps any subkeys already recorded. So adding a parent
        // after its child does not lose the child.
        keys[key].values = std::move(values);
    }

    // Reporting a registry keeps `DestroyRegKey` away from the no-registry outcome checked in the
    // last test.
    bool present() const override { return true; }

    std::unique_ptr<platform::RegistryKey> openKey(RegistryRoot root, const std::string& path,
                                                   SysError& error) override;

    // A missing key gives `errNotFound`. A key named in `refuseDelete`, or one that still has
    // subkeys, gives `errAccessDenied`, so children have to be deleted before their parent. Only a
    // successful deletion is logged, and it also removes the key's name from its parent's subkey
    // list.
    SysError deleteKey(RegistryRoot root, const std::string& path) override
    {
        const std::string key = id(root, path);
        if (!keys.contains(key)) {
            return platform::errNotFound();
        }
        if (refuseDelete.contains(key) || !keys[key].subkeys.empty()) {
            return platform::errAccessDenied();
        }
        log.push_back("delete " + key);
        keys.erase(key);
        const auto cut = key.rfind('\\');
        if (cut != std::string::npos && cut > 2) {
            auto& siblings = keys[key.substr(0, cut)].subkeys;
            siblings.erase(std::find(siblings.begin(), siblings.end(), key.substr(cut + 1)));
        }
        // Zero is the success value of `SysError` throughout the fake.
        return 0;
    }
};

// An open handle that logs "open" when constructed and "close" when destroyed. Every read and
// write goes through `node()` to the live map entry, so changes show at once in
// `FakeRegistry::keys` and in the `OnDeletingRegKey` snapshots.
class FakeOpenKey : public platform::RegistryKey
{
  public:
    FakeOpenKey(FakeRegistry& registry, std::string key) : m_registry(registry), m_key(std::move(key))
    {
        m_registry.log.push_back("open " + m_key);
    }
    ~FakeOpenKey() override { m_registry.log.push_back("close " + m_key); }

    SysResult<std::vector<std::string>> subkeyNames() override { return {node().subkeys, 0}; }
    // Reports each value's name, type and size in bytes. For example, `utf16("abc")` is listed
    // with size 8.
    SysResult<std::vector<RegistryValueInfo>> values() override
    {
        std::vector<RegistryValueInfo> list;
        for (const FakeValue& value : node().values) {
            list.push_back({value.name, value.type, static_cast<std::uint32_t>(value.data.size())});
        }
        return {list, 0};
    }
    // Asking for a name the key does not hold gives `errNotFound` with empty data.
    SysResult<RegistryValueData> readValue(const std::string& name) override
    {
        for (const FakeValue& value : node().values) {
            if (value.name == name) {
                return {{value.type, value.data}, 0};
            }
        }
        return {{}, platform::errNotFound()};
    }
    SysError setValue(const std::string& name, std::uint32_t type, const Bytes& data) override
    {
        // The refusal is checked before logging, so a refused write leaves no "set" line and no
        // change. The entry looks like "C:T\\k:v2".
        if (m_registry.refuseWrite.contains(m_key + ":" + name)) {
            return platform::errAccessDenied();
        }
        m_registry.log.push_back("set " + m_key + ":" + name);
        auto& values = node().values;
        // Overwriting an existing value in place keeps its position. That is why `atDeletion[i]`
        // lines up with `cases[i]` in the replacement test.
        auto it = std::find_if(values.begin(), values.end(), [&](const FakeValue& v) { return v.name == name; });
        if (it == values.end()) {
            values.push_back({name, type, data});
        } else {
            *it = {name, type, data};
        }
        return 0;
    }
    // Records the flush, so the tests can check that it comes before the key is closed and
    // deleted.
    SysError flush() override
    {
        m_registry.log.push_back("flush " + m_key);
        return 0;
    }

  private:
    // Uses `at`, which throws if the key has left the map while this handle is still open.
    FakeKey& node() { return m_registry.keys.at(m_key); }
    FakeRegistry& m_registry;
    std::string m_key;
};

std::unique_ptr<platform::RegistryKey> FakeRegistry::openKey(RegistryRoot root, const std::string& path,
                                                             SysError& error)
{
    const std::string key = id(root, path);
    // A missing key is checked first, so it reports `errNotFound` even if `refuseOpen` names it.
    error = !keys.contains(key) ? platform::errNotFound() : refuseOpen.contains(key) ? platform::errAccessDenied() : 0;
    // On failure it returns null and nothing is logged, so a refused open leaves no "open" line.
    return error == 0 ? std::make_unique<FakeOpenKey>(*this, key) : nullptr;
}

// Forwards everything to the normal platform except `registry()`, which hands out the fake.
struct RegistryPlatform : testsupport::ForwardingPlatform
{
    FakeRegistry fake;
    platform::Registry& registry() override { return fake; }
};

/// UTF-16LE text with its terminating null, as REG_SZ holds it.
Bytes utf16(const std::string& ascii)
{
    Bytes bytes;
    for (const char c : ascii) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

class DestroyRegKeyTest : public ::testing::Test
{
  protected:
    // Members are built in declaration order. The fake platform exists and is installed by `use`
    // before `shredder` is constructed.
    RegistryPlatform platform;
    testsupport::ScopedPlatform use{platform};
    FakeRegistry& reg = platform.fake;
    TShredder shredder{testsupport::system()};
    /// The values of each HKCU key as they were when OnDeletingRegKey named it.
    std::map<std::string, std::vector<FakeValue>> atDeletion;
    // Every name passed to `OnDeletingRegKey`, in the order it was reported.
    std::vector<std::string> deletingEvents;

    void SetUp() override
    {
        // Runs while the key is still in the map. For HKCU names it strips the five characters
        // "HKCU\\" to build the "C:" id, then copies the values as they stand just before
        // deletion.
        shredder.OnDeletingRegKey = [this](TShredder&, const std::string& key) {
            deletingEvents.push_back(key);
            if (key.starts_with("HKCU\\") && reg.keys.contains("C:" + key.substr(5))) {
                atDeletion[key] = reg.keys.at("C:" + key.substr(5)).values;
            }
        };
    }

    // Keeps the log lines that start with `what`, in their original order. For example, "set"
    // keeps only the writes.
    std::vector<std::string> logOf(const std::string& what) const
    {
        std::vector<std::string> lines;
        std::copy_if(reg.log.begin(), reg.log.end(), std::back_inserter(lines),
                     [&](const std::string& line) { return line.starts_with(what); });
        return lines;
    }
};

// Each of the six roots holds the same "T\\k". Destroying one name must remove only its own root's
// copy. Both "HKU \\" and "HKU\\" reach the U root.
TEST_F(DestroyRegKeyTest, EveryPrefixReachesItsRootAndNoOther)
{
    const struct
    {
        const char* name;
        const char* fakeKey;
    } cases[] = {
        {"HKCR\\T\\k", "R:T\\k"}, {"HKCU\\T\\k", "C:T\\k"}, {"HKLM\\T\\k", "M:T\\k"}, {"HKU \\T\\k", "U:T\\k"},
        {"HKU\\T\\k", "U:T\\k"},  {"HKCC\\T\\k", "G:T\\k"}, {"HKDD\\T\\k", "D:T\\k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on every pass because the previous case deleted one copy.
        reg.keys.clear();
        for (const char* root : {"R:", "C:", "M:", "U:", "G:", "D:"}) {
            reg.add(std::string(root) + "T\\k", {{"v", platform::regDword, {1, 2, 3, 4}}});
        }
        const auto before = reg.keys;
        EXPECT_EQ(shredder.DestroyRegKey(c.name), srSuccess) << shredder.LastError();
        EXPECT_EQ(shredder.LastError(), "");
        EXPECT_FALSE(reg.keys.contains(c.fakeKey));
        for (const auto& [key, node] : before) {
            // Only the leaf keys are compared. Each untouched copy must keep its values and its
            // (empty) subkey list.
            if (key.ends_with("\\k") && key != c.fakeKey) {
                EXPECT_EQ(reg.keys.at(key), node) << key;
            }
        }
    }
}

// Covers whole roots, prefixes that are not an exact supported spelling (wrong case, long form,
// missing backslash, empty) and empty path components. Each must fail with a message containing
// `why`.
TEST_F(DestroyRegKeyTest, RefusedNamesChangeNothing)
{
    const struct
    {
        const char* name;
        const char* why;
    } cases[] = {
        {"HKCU\\", "whole root"},
        {"HKU \\", "whole root"},
        {"HKU\\", "whole root"},
        {"HKLM\\", "whole root"},
        {"HKCU", "must start with"},
        {"hkcu\\T", "must start with"},
        {"HKEY_CURRENT_USER\\T", "must start with"},
        {"XXXX\\T", "must start with"},
        {"", "must start with"},
        {"HKCU\\\\T", "empty name"},
        {"HKCU\\T\\", "empty name"},
        {"HKCU\\T\\\\k", "empty name"},
    };
    // Planted where some of the refused names would land if they were accepted. An empty log shows
    // that not even an open happened.
    reg.add("C:T\\k", {{"v", platform::regSz, utf16("secret")}});
    reg.add("U:T", {{"v", platform::regSz, utf16("secret")}});
    const auto before = reg.keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shredder.DestroyRegKey(c.name), srError);
        EXPECT_NE(shredder.LastError().find(c.why), std::string::npos) << shredder.LastError();
    }
    EXPECT_EQ(reg.keys, before);
    EXPECT_EQ(reg.log, std::vector<std::string>{});
}

// In the expected data, a string becomes blanks: one fewer than its old byte size, and at least
// zero. So "abc" (8 bytes) becomes 7 blanks, i.e. 16 bytes. A DWORD is zeroed and binary data is
// filled with 0xFF at the same length. The remaining types are left to be deleted with the key.
TEST_F(DestroyRegKeyTest, EachTypeGetsItsReplacementBeforeTheKeyIsDeleted)
{
    const struct
    {
        std::uint32_t type;
        Bytes old;
        Bytes replacement; ///< what the value holds when its key is about to go
    } cases[] = {
        {platform::regSz, utf16("abc"), utf16("       ")}, // 8 bytes with the null: 7 blanks
        {platform::regExpandSz, utf16("%TEMP%"), utf16(std::string(13, ' '))},
        {platform::regSz, {}, utf16("")}, // stored without a null
        {platform::regSz, {'x'}, utf16("")},
        {platform::regDword, {0x78, 0x56, 0x34, 0x12}, {0, 0, 0, 0}},
        {platform::regBinary, {1, 2, 3}, {0xFF, 0xFF, 0xFF}},
        {platform::regBinary, {}, {}},
        {platform::regMultiSz, utf16(std::string("a\0b", 3)), utf16(std::string("a\0b", 3))}, // left to go with the key
        {platform::regQword, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {platform::regNone, {9}, {9}},
    };
    // Names the values v0 to v9 in case order, so `seen[i]` can be matched to `cases[i]` by
    // position.
    std::vector<FakeValue> values;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        values.push_back({"v" + std::to_string(i), cases[i].type, cases[i].old});
    }
    reg.add("C:T\\k", values);
    ASSERT_EQ(shredder.DestroyRegKey("HKCU\\T\\k"), srSuccess) << shredder.LastError();
    EXPECT_EQ(deletingEvents, std::vector<std::string>{"HKCU\\T\\k"});
    ASSERT_TRUE(atDeletion.contains("HKCU\\T\\k"));
    const auto& seen = atDeletion["HKCU\\T\\k"];
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(seen[i].name);
        EXPECT_EQ(seen[i].type, cases[i].type);
        EXPECT_EQ(seen[i].data, cases[i].replacement);
    }
    EXPECT_FALSE(reg.keys.contains("C:T\\k"));
    // Only the named key goes. Its parent, created by `add`, remains.
    EXPECT_TRUE(reg.keys.contains("C:T"));
}

// Each key is opened, written, flushed and closed before its subkeys are visited. Deletions come
// afterwards, children first, with siblings in listed order (b before d). Each `OnDeletingRegKey`
// call precedes its deletion. "k2" shares the start of the name and must survive, as must the same
// path under another root.
TEST_F(DestroyRegKeyTest, SubkeysGoDepthFirstEachFlushedBeforeItsDeletion)
{
    reg.add("C:T", {{"parent", platform::regDword, {1, 0, 0, 0}}});
    reg.add("C:T\\k", {{"a", platform::regDword, {1, 0, 0, 0}}});
    reg.add("C:T\\k\\b", {{"b", platform::regDword, {2, 0, 0, 0}}});
    reg.add("C:T\\k\\b\\c", {{"c", platform::regDword, {3, 0, 0, 0}}});
    reg.add("C:T\\k\\d", {{"d", platform::regDword, {4, 0, 0, 0}}});
    reg.add("C:T\\k2", {{"beside", platform::regDword, {5, 0, 0, 0}}}); // shares the start of the name
    reg.add("U:T\\k", {{"other root", platform::regDword, {6, 0, 0, 0}}});
    const FakeKey parent = reg.keys["C:T"];
    const FakeKey beside = reg.keys["C:T\\k2"];
    const FakeKey otherRoot = reg.keys["U:T\\k"];

    ASSERT_EQ(shredder.DestroyRegKey("HKCU\\T\\k"), srSuccess) << shredder.LastError();
    const std::vector<std::string> expected = {
        "open C:T\\k",        "set C:T\\k:a",       "flush C:T\\k",        "close C:T\\k",      "open C:T\\k\\b",
        "set C:T\\k\\b:b",    "flush C:T\\k\\b",    "close C:T\\k\\b",     "open C:T\\k\\b\\c", "set C:T\\k\\b\\c:c",
        "flush C:T\\k\\b\\c", "close C:T\\k\\b\\c", "delete C:T\\k\\b\\c", "delete C:T\\k\\b",  "open C:T\\k\\d",
        "set C:T\\k\\d:d",    "flush C:T\\k\\d",    "close C:T\\k\\d",     "delete C:T\\k\\d",  "delete C:T\\k",
    };
    EXPECT_EQ(reg.log, expected);
    EXPECT_EQ(deletingEvents,
              (std::vector<std::string>{"HKCU\\T\\k\\b\\c", "HKCU\\T\\k\\b", "HKCU\\T\\k\\d", "HKCU\\T\\k"}));
    EXPECT_EQ(reg.keys["C:T\\k2"], beside);
    EXPECT_EQ(reg.keys["U:T\\k"], otherRoot);
    EXPECT_EQ(reg.keys["C:T"].values, parent.values);
    // The parent loses only "k" from its subkey list; "k2" stays.
    EXPECT_EQ(reg.keys["C:T"].subkeys, std::vector<std::string>{"k2"});
}

// Even with nothing to write, the key is still opened, flushed and closed before it is deleted. It
// produces no "set" line.
TEST_F(DestroyRegKeyTest, KeyWithoutValuesOrSubkeysIsJustDeleted)
{
    reg.add("C:T\\empty");
    ASSERT_EQ(shredder.DestroyRegKey("HKCU\\T\\empty"), srSuccess);
    EXPECT_EQ(reg.log, (std::vector<std::string>{"open C:T\\empty", "flush C:T\\empty", "close C:T\\empty",
                                                 "delete C:T\\empty"}));
}

// A refused write stops the operation, with no deletions and no deletion events. In the first case
// only v1 is written and nothing is flushed. In the second, all of k's values are written and k is
// flushed, then the write in a fails and b is never opened. The message ends with the system's
// text for access denied.
TEST_F(DestroyRegKeyTest, RefusedWriteStopsEverythingWithItsMessage)
{
    struct Case
    {
        const char* refused;
        std::vector<std::string> sets; ///< the writes done before the refusal
        std::vector<std::string> flushes;
        const char* message;
    };
    const Case cases[] = {
        {"C:T\\k:v2", {"set C:T\\k:v1"}, {}, "Failed to set data for 'v2' (HKCU\\T\\k): "},
        {"C:T\\k\\a:v",
         {"set C:T\\k:v1", "set C:T\\k:v2", "set C:T\\k:v3"},
         {"flush C:T\\k"},
         "Failed to set data for 'v' (HKCU\\T\\k\\a): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        reg.keys.clear();
        reg.log.clear();
        reg.add("C:T\\k", {{"v1", platform::regDword, {1, 0, 0, 0}},
                           {"v2", platform::regDword, {2, 0, 0, 0}},
                           {"v3", platform::regDword, {3, 0, 0, 0}}});
        reg.add("C:T\\k\\a", {{"v", platform::regDword, {4, 0, 0, 0}}});
        reg.add("C:T\\k\\b", {{"v", platform::regDword, {5, 0, 0, 0}}});
        const FakeKey b = reg.keys["C:T\\k\\b"];
        reg.refuseWrite = {c.refused};

        EXPECT_EQ(shredder.DestroyRegKey("HKCU\\T\\k"), srError);
        EXPECT_TRUE(shredder.LastError().starts_with(c.message)) << shredder.LastError();
        EXPECT_NE(shredder.LastError().find(platform::errorText(platform::errAccessDenied())), std::string::npos);
        EXPECT_EQ(logOf("set"), c.sets);
        EXPECT_EQ(logOf("delete"), std::vector<std::string>{});
        EXPECT_EQ(logOf("flush"), c.flushes);
        EXPECT_EQ(reg.keys["C:T\\k\\b"], b); // the sibling after the refusal is not touched
        EXPECT_EQ(deletingEvents, std::vector<std::string>{});
    }
}

// The first two cases change nothing at all. In the others, b can still be destroyed, but k keeps
// a child or refuses deletion itself. In every case k remains and the result is `srError`.
// Messages about a subkey quote its full name; messages about the named key do not.
TEST_F(DestroyRegKeyTest, KeyThatCannotBeOpenedIsNeverReportedDestroyed)
{
    struct Case
    {
        const char* name;
        const char* refuseOpen;
        const char* refuseDelete;
        std::vector<std::string> deletes;
        const char* message;
    };
    const Case cases[] = {
        {"HKCU\\T\\k", "C:T\\k", "", {}, "cannot open: "},
        {"HKCU\\T\\missing", "", "", {}, "cannot open: "},
        // The subkeys that can be destroyed are; the key holding the others stays.
        {"HKCU\\T\\k", "C:T\\k\\a", "", {"delete C:T\\k\\b"}, "'HKCU\\T\\k\\a': cannot open: "},
        {"HKCU\\T\\k", "", "C:T\\k\\a", {"delete C:T\\k\\b"}, "'HKCU\\T\\k\\a': overwritten, but not deleted: "},
        {"HKCU\\T\\k", "", "C:T\\k", {"delete C:T\\k\\a", "delete C:T\\k\\b"}, "overwritten, but not deleted: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.refuseOpen + c.refuseDelete);
        reg.keys.clear();
        reg.log.clear();
        reg.add("C:T\\k", {{"v", platform::regSz, utf16("secret")}});
        reg.add("C:T\\k\\a", {{"v", platform::regSz, utf16("secret")}});
        reg.add("C:T\\k\\b", {{"v", platform::regSz, utf16("secret")}});
        const auto before = reg.keys;
        reg.refuseOpen = {c.refuseOpen};
        reg.refuseDelete = {c.refuseDelete};

        EXPECT_EQ(shredder.DestroyRegKey(c.name), srError);
        EXPECT_TRUE(shredder.LastError().starts_with(c.message)) << shredder.LastError();
        EXPECT_EQ(logOf("delete"), c.deletes);
        if (std::string(c.refuseOpen) == "C:T\\k\\a") {
            EXPECT_EQ(reg.keys["C:T\\k\\a"], before.at("C:T\\k\\a")); // never written
        }
        if (std::string(c.refuseOpen) == "C:T\\k" || std::string(c.name).ends_with("missing")) {
            EXPECT_EQ(reg.keys, before);
        }
        // The named key is present after every case, so no failure here ever removes it.
        EXPECT_TRUE(reg.keys.contains("C:T\\k"));
    }
}

// Runs only where the native registry reports none. No fake is installed here, so the shredder
// sees the native registry, and the message must match exactly.
TEST(DestroyRegKeyNative, SaysSoWhereThereIsNoRegistry)
{
    if (platform::nativeRegistry().present()) {
        GTEST_SKIP() << "this system has a registry";
    }
    TShredder shredder{testsupport::system()};
    EXPECT_EQ(shredder.DestroyRegKey("HKCU\\Software\\Tarvolin"), srError);
    EXPECT_EQ(shredder.LastError(), "this system has no registry");
}

} // namespace
