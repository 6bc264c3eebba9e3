// TShredder::DestroyRegKey against the real registry of Windows (run under
// Wine here): every root the system offers, the data each value holds just
// before its key is deleted (read with the system's own calls from
// OnDeletingRegKey), nested keys deepest first, keys without rights, a
// write the system refuses and names that are not plain ASCII. Every key lives below a key of the test's
// own, created for each test and removed afterwards with all it holds.

#include "engine/Shredder.h"
#include "support/platform/Registry.h"
#include "tests/support/ForwardingPlatform.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

struct RawValue
{
    DWORD type = REG_NONE;
    Bytes data;
    bool operator==(const RawValue&) const = default;
};
using RawValues = std::map<std::wstring, RawValue>;

std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::string narrow(const std::wstring& ascii)
{
    std::string out;
    for (const wchar_t c : ascii) {
        out += static_cast<char>(c);
    }
    return out;
}

/// UTF-16LE text with its terminating null, as REG_SZ holds it.
Bytes utf16(const std::wstring& text)
{
    Bytes bytes;
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

struct Root
{
    const char* prefix;
    HKEY key;
};
const Root kRoots[] = {
    {"HKCR\\", HKEY_CLASSES_ROOT}, {"HKCU\\", HKEY_CURRENT_USER}, {"HKLM\\", HKEY_LOCAL_MACHINE},
    {"HKU \\", HKEY_USERS},        {"HKU\\", HKEY_USERS},         {"HKCC\\", HKEY_CURRENT_CONFIG},
    {"HKDD\\", HKEY_DYN_DATA},
};

/// The root and path of a full key name.
std::pair<HKEY, std::wstring> split(const std::string& name)
{
    for (const Root& root : kRoots) {
        if (name.starts_with(root.prefix)) {
            return {root.key, widen(name.substr(std::string(root.prefix).size()))};
        }
    }
    return {nullptr, {}};
}

bool keyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

/// Every value of a key, read with the system's calls; none when the key
/// cannot be read.
std::optional<RawValues> readValues(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValues values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            break;
        }
        RawValue value{type, Bytes(size)};
        RegQueryValueExW(key, name, nullptr, nullptr, value.data.empty() ? nullptr : value.data.data(), &size);
        value.data.resize(size);
        values[std::wstring(name, nameLength)] = value;
    }
    RegCloseKey(key);
    return values;
}

/// Creates the key (and those above it) with values; false when the system
/// refuses.
bool createKey(HKEY root, const std::wstring& path, const RawValues& values = {})
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    bool ok = true;
    for (const auto& [name, value] : values) {
        ok = ok && RegSetValueExW(key, name.c_str(), 0, value.type, value.data.empty() ? nullptr : value.data.data(),
                                  static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

/// Gives the key a security descriptor that lets everyone only read it.
bool makeReadOnly(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) {
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Protected DACL: Everyone (WD) gets KEY_READ (KR) and nothing else.
    bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &descriptor,
                                                                   nullptr) != 0;
    ok = ok && RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    LocalFree(descriptor);
    RegCloseKey(key);
    return ok;
}

/// Gives every key from path down full access again, so it can be removed.
void grantAll(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;KA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                                 nullptr)) {
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
            LocalFree(descriptor);
        }
        RegCloseKey(key);
    }
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    std::vector<std::wstring> subkeys;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        subkeys.emplace_back(name, length);
    }
    RegCloseKey(key);
    for (const std::wstring& subkey : subkeys) {
        grantAll(root, path + L"\\" + subkey);
    }
}

/// "S-1-5-21-...": the user's own key below HKEY_USERS.
std::wstring currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    std::vector<std::uint8_t> buffer(512);
    DWORD size = 0;
    std::wstring text;
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

class RegistryWinTest : public ::testing::Test
{
  protected:
    /// The test's own key, below the root of each test ("Software\..." and
    /// for HKEY_CLASSES_ROOT directly below it).
    const std::wstring base = L"TarvolinTest-" + std::to_wstring(GetCurrentProcessId());
    TShredder shredder{testsupport::system()};
    /// Each key's values when OnDeletingRegKey named it, in that order.
    std::vector<std::pair<std::string, std::optional<RawValues>>> deleting;

    void SetUp() override
    {
        shredder.OnDeletingRegKey = [this](TShredder&, const std::string& name) {
            const auto [root, path] = split(name);
            deleting.emplace_back(name, readValues(root, path));
        };
    }

    void TearDown() override
    {
        for (const auto& [root, path] :
             {std::pair{HKEY_CURRENT_USER, L"Software\\" + base}, std::pair{HKEY_LOCAL_MACHINE, L"Software\\" + base},
              std::pair{HKEY_CLASSES_ROOT, base}, std::pair{HKEY_CURRENT_CONFIG, L"Software\\" + base},
              std::pair{HKEY_DYN_DATA, L"Software\\" + base}}) {
            grantAll(root, path);
            RegDeleteTreeW(root, path.c_str());
            RegDeleteKeyW(root, path.c_str());
            EXPECT_FALSE(keyExists(root, path));
        }
    }

    /// HKCU\Software\<base>\rest
    std::string hkcu(const std::string& rest) const { return "HKCU\\Software\\" + narrow(base) + "\\" + rest; }
    std::wstring path(const std::string& rest) const { return L"Software\\" + base + L"\\" + widen(rest); }

    const std::optional<RawValues>* seenAtDeletion(const std::string& name) const
    {
        for (const auto& [key, values] : deleting) {
            if (key == name) {
                return &values;
            }
        }
        return nullptr;
    }
};

TEST_F(RegistryWinTest, EveryRootTheSystemOffers)
{
    const std::wstring sid = currentUserSid();
    const std::string inUsers = narrow(sid) + "\\Software\\" + narrow(base) + "\\k";
    const struct
    {
        const char* prefix;
        HKEY createIn; ///< where the test makes the key
        std::wstring createPath;
        std::string nameAfterPrefix;
    } cases[] = {
        {"HKCU\\", HKEY_CURRENT_USER, path("k"), "Software\\" + narrow(base) + "\\k"},
        {"HKLM\\", HKEY_LOCAL_MACHINE, path("k"), "Software\\" + narrow(base) + "\\k"},
        {"HKCR\\", HKEY_CLASSES_ROOT, base + L"\\k", narrow(base) + "\\k"},
        // HKEY_USERS\<the user's SID> is HKEY_CURRENT_USER.
        {"HKU\\", HKEY_CURRENT_USER, path("k"), inUsers},
        {"HKU \\", HKEY_CURRENT_USER, path("k"), inUsers},
        {"HKCC\\", HKEY_CURRENT_CONFIG, path("k"), "Software\\" + narrow(base) + "\\k"},
        {"HKDD\\", HKEY_DYN_DATA, path("k"), "Software\\" + narrow(base) + "\\k"},
    };
    int reached = 0;
    for (const auto& c : cases) {
        const std::string name = c.prefix + c.nameAfterPrefix;
        SCOPED_TRACE(name);
        deleting.clear();
        const RawValues values{{L"n", {REG_DWORD, {1, 2, 3, 4}}}};
        if (!createKey(c.createIn, c.createPath, values)) {
            // The root holds no keys of its own here (HKEY_DYN_DATA on every
            // NT system): the name must fail, never count as destroyed.
            EXPECT_EQ(shredder.DestroyRegKey(name), srError);
            EXPECT_NE(shredder.LastError().find("cannot open"), std::string::npos) << shredder.LastError();
            std::printf("note: %s holds no keys on this system\n", c.prefix);
            continue;
        }
        const std::wstring sibling = c.createPath.substr(0, c.createPath.size() - 1) + L"keep";
        ASSERT_TRUE(createKey(c.createIn, sibling, values));
        if (std::string(c.prefix).starts_with("HKU") && !keyExists(HKEY_USERS, widen(inUsers))) {
            std::printf("note: the user's key is not below HKEY_USERS\\%s here\n", narrow(sid).c_str());
            continue;
        }

        ASSERT_EQ(shredder.DestroyRegKey(name), srSuccess) << shredder.LastError();
        ++reached;
        EXPECT_FALSE(keyExists(c.createIn, c.createPath));
        EXPECT_EQ(readValues(c.createIn, sibling), values);
        ASSERT_EQ(deleting.size(), 1u);
        EXPECT_EQ(deleting[0].first, name);
        EXPECT_EQ(deleting[0].second, (RawValues{{L"n", {REG_DWORD, {0, 0, 0, 0}}}}));
    }
    EXPECT_GE(reached, 3); // HKCU, HKLM, HKCR at least
}

TEST_F(RegistryWinTest, EachTypeHoldsItsReplacementJustBeforeDeletion)
{
    const std::wstring odd = std::wstring(L"\u00e9t\u00e9 ") + static_cast<wchar_t>(0xD800) + L"x"; // lone surrogate
    const RawValues old{
        {L"sz", {REG_SZ, utf16(L"abc")}},
        {L"expand", {REG_EXPAND_SZ, utf16(L"%TEMP%\\x")}},
        {L"sz without null", {REG_SZ, {}}},
        {L"dword", {REG_DWORD, {0x78, 0x56, 0x34, 0x12}}},
        {L"binary", {REG_BINARY, {1, 2, 3}}},
        {L"multi", {REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
        {L"qword", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {L"", {REG_SZ, utf16(L"default")}},
        {odd, {REG_BINARY, {9, 9}}},
    };
    const RawValues expected{
        {L"sz", {REG_SZ, utf16(L"       ")}}, // 8 bytes with the null: 7 blanks
        {L"expand", {REG_EXPAND_SZ, utf16(std::wstring(17, L' '))}},
        {L"sz without null", {REG_SZ, utf16(L"")}},
        {L"dword", {REG_DWORD, {0, 0, 0, 0}}},
        {L"binary", {REG_BINARY, {0xFF, 0xFF, 0xFF}}},
        {L"multi", {REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}}, // goes with the key
        {L"qword", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {L"", {REG_SZ, utf16(std::wstring(15, L' '))}},
        {odd, {REG_BINARY, {0xFF, 0xFF}}}, // the same value, no new one beside it
    };
    ASSERT_TRUE(createKey(HKEY_CURRENT_USER, path("k"), old));
    ASSERT_EQ(readValues(HKEY_CURRENT_USER, path("k")), old);

    ASSERT_EQ(shredder.DestroyRegKey(hkcu("k")), srSuccess) << shredder.LastError();
    const auto* seen = seenAtDeletion(hkcu("k"));
    ASSERT_NE(seen, nullptr);
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ(**seen, expected);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, path("k")));
}

TEST_F(RegistryWinTest, NestedKeysGoDeepestFirstEachOverwrittenBeforeItsDeletion)
{
    const RawValues secret{{L"v", {REG_SZ, utf16(L"secret")}}};
    const RawValues blanks{{L"v", {REG_SZ, utf16(std::wstring(13, L' '))}}};
    for (const char* key : {"k", "k\\a", "k\\a\\deep", "k\\b", "k2"}) {
        ASSERT_TRUE(createKey(HKEY_CURRENT_USER, path(key), secret));
    }
    ASSERT_TRUE(createKey(HKEY_CURRENT_USER, L"Software\\" + base, secret));

    ASSERT_EQ(shredder.DestroyRegKey(hkcu("k")), srSuccess) << shredder.LastError();
    std::vector<std::string> order;
    for (const auto& [name, values] : deleting) {
        order.push_back(name);
        EXPECT_EQ(values, blanks) << name;
    }
    EXPECT_EQ(order, (std::vector<std::string>{hkcu("k\\a\\deep"), hkcu("k\\a"), hkcu("k\\b"), hkcu("k")}));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, path("k")));
    EXPECT_EQ(readValues(HKEY_CURRENT_USER, path("k2")), secret);
    EXPECT_EQ(readValues(HKEY_CURRENT_USER, L"Software\\" + base), secret);
}

/// The system's registry, except that one key is deleted by someone else
/// right after the engine listed its values: the system then refuses every
/// write through the open key (ERROR_KEY_DELETED), a refusal of its own.
class KeyDeletedAfterListing : public platform::Registry
{
  public:
    explicit KeyDeletedAfterListing(std::string victim) : m_victim(std::move(victim)) {}
    bool present() const override { return true; }
    std::unique_ptr<platform::RegistryKey> openKey(platform::RegistryRoot root, const std::string& path,
                                                   platform::SysError& error) override
    {
        auto key = platform::nativeRegistry().openKey(root, path, error);
        if (key && path == m_victim) {
            return std::make_unique<Racing>(std::move(key), path);
        }
        return key;
    }
    platform::SysError deleteKey(platform::RegistryRoot root, const std::string& path) override
    {
        return platform::nativeRegistry().deleteKey(root, path);
    }

  private:
    class Racing : public platform::RegistryKey
    {
      public:
        Racing(std::unique_ptr<platform::RegistryKey> key, std::string path)
            : m_key(std::move(key)), m_path(std::move(path))
        {
        }
        platform::SysResult<std::vector<std::string>> subkeyNames() override { return m_key->subkeyNames(); }
        platform::SysResult<std::vector<platform::RegistryValueInfo>> values() override
        {
            auto list = m_key->values();
            EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, widen(m_path).c_str()), ERROR_SUCCESS);
            return list;
        }
        platform::SysResult<platform::RegistryValueData> readValue(const std::string& name) override
        {
            return m_key->readValue(name);
        }
        platform::SysError setValue(const std::string& name, std::uint32_t type, const Bytes& data) override
        {
            return m_key->setValue(name, type, data);
        }
        platform::SysError flush() override { return m_key->flush(); }

      private:
        std::unique_ptr<platform::RegistryKey> m_key;
        std::string m_path;
    };
    std::string m_victim;
};

TEST_F(RegistryWinTest, RefusedWriteStopsEverythingWithItsMessage)
{
    const RawValues secret{{L"v", {REG_SZ, utf16(L"secret")}}};
    for (const char* key : {"k", "k\\a", "k\\b"}) {
        ASSERT_TRUE(createKey(HKEY_CURRENT_USER, path(key), secret));
    }
    struct RacingSystem : testsupport::ForwardingPlatform
    {
        explicit RacingSystem(std::string victim) : racing(std::move(victim)) {}
        platform::Registry& registry() override { return racing; }
        KeyDeletedAfterListing racing;
    } system(narrow(path("k\\a")));
    testsupport::ScopedPlatform scoped(system);

    EXPECT_EQ(shredder.DestroyRegKey(hkcu("k")), srError);
    const std::string message = "Failed to set data for 'v' (" + hkcu("k\\a") + "): ";
    EXPECT_TRUE(shredder.LastError().starts_with(message)) << shredder.LastError();
    EXPECT_GT(shredder.LastError().size(), message.size()); // the system's reason follows
    // k was overwritten before, b is never reached, nothing is deleted.
    EXPECT_EQ(readValues(HKEY_CURRENT_USER, path("k")), (RawValues{{L"v", {REG_SZ, utf16(std::wstring(13, L' '))}}}));
    EXPECT_EQ(readValues(HKEY_CURRENT_USER, path("k\\b")), secret);
    EXPECT_TRUE(deleting.empty());
}

TEST_F(RegistryWinTest, KeysThatAreMissingOrWithoutRightsAreNeverReportedDestroyed)
{
    const RawValues secret{{L"v", {REG_SZ, utf16(L"secret")}}};
    ASSERT_TRUE(createKey(HKEY_CURRENT_USER, path("missing-parent"), secret));
    EXPECT_EQ(shredder.DestroyRegKey(hkcu("missing-parent\\missing")), srError);
    EXPECT_NE(shredder.LastError().find("cannot open"), std::string::npos) << shredder.LastError();
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, path("missing-parent\\missing"))); // nothing created
    EXPECT_EQ(readValues(HKEY_CURRENT_USER, path("missing-parent")), secret);

    for (const char* key : {"k", "k\\locked", "k\\open", "alone"}) {
        ASSERT_TRUE(createKey(HKEY_CURRENT_USER, path(key), secret));
    }
    ASSERT_TRUE(makeReadOnly(HKEY_CURRENT_USER, path("k\\locked")));
    ASSERT_TRUE(makeReadOnly(HKEY_CURRENT_USER, path("alone")));
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path("alone").c_str(), 0, KEY_ALL_ACCESS, &probe) == ERROR_SUCCESS) {
        RegCloseKey(probe);
        GTEST_SKIP() << "this system grants full access to a key whose security allows only reading";
    }

    // The key itself: nothing overwritten, nothing deleted.
    EXPECT_EQ(shredder.DestroyRegKey(hkcu("alone")), srError);
    EXPECT_NE(shredder.LastError().find("cannot open"), std::string::npos) << shredder.LastError();
    EXPECT_EQ(readValues(HKEY_CURRENT_USER, path("alone")), secret);

    // A key below: the others are destroyed, the key holding it stays.
    EXPECT_EQ(shredder.DestroyRegKey(hkcu("k")), srError);
    EXPECT_NE(shredder.LastError().find(hkcu("k\\locked")), std::string::npos) << shredder.LastError();
    EXPECT_EQ(readValues(HKEY_CURRENT_USER, path("k\\locked")), secret);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, path("k\\open")));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, path("k")));
    EXPECT_EQ(seenAtDeletion(hkcu("k")), nullptr);
}

} // namespace
