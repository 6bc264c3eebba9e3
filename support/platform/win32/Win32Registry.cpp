// The Windows registry through the wide-character Reg* calls, in the
// process's default registry view.

#include "support/platform/Registry.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{
namespace
{

// --- names: UTF-8 here, UTF-16 in the system ------------------------------------
// Generalised UTF-8: a surrogate that has no partner is written as its own
// three bytes instead of being replaced, so every UTF-16 name survives the
// way there and back.

std::string toUtf8(const std::wstring& wide)
{
    // Each UTF-16 unit is read as an unsigned 16-bit value; a high surrogate (D800–DBFF) followed
    // by a low one (DC00–DFFF) becomes one code point. For example, D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, and i then skips the low unit.
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(wide[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // The byte count follows the code point: below 0x80 one byte, below 0x800 two, below
        // 0x10000 three (lone surrogates land here), otherwise four, so 0x1F600 becomes F0 9F 98
        // 80.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// False when text is not (generalised) UTF-8.
bool toWide(const std::string& text, std::wstring& wide)
{
    // One sequence is decoded per loop, and the lead byte fixes its length (0xxxxxxx 1, 110xxxxx
    // 2, 1110xxxx 3, 11110xxx 4). Any other lead, such as a stray continuation byte, or a sequence
    // cut off by the end of text fails the whole name, and wide then holds only what was decoded
    // before it.
    wide.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        std::uint32_t c = length == 1   ? lead
                          : length == 2 ? (lead & 0x1Fu)
                          : length == 3 ? (lead & 0x0Fu)
                                        : (lead & 0x07u);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3Fu);
        }
        // Overlong forms are rejected by the smallest code point each length may carry: C0 80
        // decodes to 0, but two bytes need at least 0x80. Anything above 0x10FFFF is rejected too,
        // while surrogate values written as three bytes pass, matching the lone surrogates toUtf8
        // writes.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF) {
            return false;
        }
        // Code points above 0xFFFF are split back into a surrogate pair: 0x1F600 - 0x10000 =
        // 0xF600 gives D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (c >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(c);
        }
        i += length;
    }
    return true;
}

// Maps each RegistryRoot to its predefined handle; a value outside the switch yields nullptr,
// which the Reg* call then receives as its parent key.
HKEY rootKey(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser:
        return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case RegistryRoot::Users:
        return HKEY_USERS;
    case RegistryRoot::CurrentConfig:
        return HKEY_CURRENT_CONFIG;
    case RegistryRoot::DynData:
        return HKEY_DYN_DATA;
    }
    return nullptr;
}

/// The Reg* calls return their error instead of setting the last error.
SysError regError(LONG status)
{
    // Every LONG status, ERROR_SUCCESS (0) included, becomes the SysError unchanged, so 0 means
    // success to callers such as openKey.
    return static_cast<SysError>(status);
}

/// The names of a key's subkeys or values, index by index through enumerate
/// (RegEnumKeyExW or RegEnumValueW); the buffer grows when a longer name
/// came after count and longest were read.
template <typename Enumerate>
LONG enumerateNames(DWORD count, DWORD longest, std::vector<std::wstring>& names, Enumerate enumerate)
{
    // count and longest come from RegQueryInfoKeyW, whose longest name excludes the terminating
    // null, hence the +1. length goes in as the buffer size and comes back as the name's length
    // without the null, which substr keeps. ERROR_NO_MORE_ITEMS ends the loop early when entries
    // vanished in the meantime. On ERROR_MORE_DATA the same index is retried with a larger buffer:
    // longest 10 grows to 276, then 808.
    std::wstring name;
    for (DWORD index = 0; index < count;) {
        name.resize(longest + 1);
        auto length = static_cast<DWORD>(name.size());
        const LONG status = enumerate(index, name.data(), &length);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_MORE_DATA) {
            longest = longest * 2 + 256;
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        names.push_back(name.substr(0, length));
        ++index;
    }
    return ERROR_SUCCESS;
}

// Owns one open HKEY and closes it on destruction; copying is deleted, so the handle is closed
// exactly once.
class Win32RegistryKey : public RegistryKey
{
  public:
    explicit Win32RegistryKey(HKEY key) : m_key(key) {}
    ~Win32RegistryKey() override { RegCloseKey(m_key); }
    Win32RegistryKey(const Win32RegistryKey&) = delete;
    Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

    SysResult<std::vector<std::string>> subkeyNames() override
    {
        SysResult<std::vector<std::string>> result;
        DWORD count = 0;
        DWORD longest = 0;
        // Only the subkey count and the longest subkey name are asked for; every other
        // out-parameter is null.
        LONG status = RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
        std::vector<std::wstring> names;
        if (status == ERROR_SUCCESS) {
            status = enumerateNames(count, longest, names, [this](DWORD index, wchar_t* name, DWORD* length) {
                return RegEnumKeyExW(m_key, index, name, length, nullptr, nullptr, nullptr, nullptr);
            });
        }
        if (status != ERROR_SUCCESS) {
            result.error = regError(status);
            return result;
        }
        // Names are converted to UTF-8 only after the whole enumeration succeeded; any failure
        // returns the error with an empty list.
        for (const std::wstring& name : names) {
            result.value.push_back(toUtf8(name));
        }
        return result;
    }

    SysResult<std::vector<RegistryValueInfo>> values() override
    {
        SysResult<std::vector<RegistryValueInfo>> result;
        DWORD count = 0;
        DWORD longest = 0;
        // Here the value count and the longest value name are asked for instead, in the eighth and
        // ninth positions.
        LONG status = RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest,
                                       nullptr, nullptr, nullptr);
        std::vector<std::wstring> names;
        if (status == ERROR_SUCCESS) {
            status = enumerateNames(count, longest, names, [this](DWORD index, wchar_t* name, DWORD* length) {
                return RegEnumValueW(m_key, index, name, length, nullptr, nullptr, nullptr, nullptr);
            });
        }
        if (status != ERROR_SUCCESS) {
            result.error = regError(status);
            return result;
        }
        // Type and size by name, asked once the list is complete.
        for (const std::wstring& valueName : names) {
            DWORD type = 0;
            DWORD size = 0;
            // With a null data buffer RegQueryValueExW reports only the type and the byte size. A
            // value removed between the listing and this query ends the call with that error, and
            // result.value keeps the entries pushed so far.
            status = RegQueryValueExW(m_key, valueName.c_str(), nullptr, &type, nullptr, &size);
            if (status != ERROR_SUCCESS) {
                result.error = regError(status);
                return result;
            }
            result.value.push_back({toUtf8(valueName), type, size});
        }
        return result;
    }

    SysResult<RegistryValueData> readValue(const std::string& name) override
    {
        SysResult<RegistryValueData> result;
        std::wstring wide;
        // A name that is not (generalised) UTF-8 fails with ERROR_INVALID_NAME before any registry
        // call.
        if (!toWide(name, wide)) {
            result.error = static_cast<SysError>(ERROR_INVALID_NAME);
            return result;
        }
        // Size, then read. The first pass has an empty buffer, so data is null and a successful
        // call only reports the size; a non-zero size resizes the buffer and the loop reads again.
        // ERROR_MORE_DATA, when the value grew in between, resizes to the newly reported size and
        // retries. A 12-byte value thus takes two passes, and a zero-length value ends on the
        // first with empty data.
        for (;;) {
            DWORD type = 0;
            auto size = static_cast<DWORD>(result.value.data.size());
            const LONG status = RegQueryValueExW(m_key, wide.c_str(), nullptr, &type,
                                                 result.value.data.empty() ? nullptr : result.value.data.data(), &size);
            if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && result.value.data.empty() && size > 0)) {
                result.value.data.resize(size);
                continue;
            }
            if (status != ERROR_SUCCESS) {
                result.error = regError(status);
                return result;
            }
            result.value.type = type;
            // The final resize trims the buffer to the bytes actually read, which can be fewer if
            // the value shrank between passes.
            result.value.data.resize(size);
            return result;
        }
    }

    SysError setValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) override
    {
        std::wstring wide;
        if (!toWide(name, wide)) {
            return static_cast<SysError>(ERROR_INVALID_NAME);
        }
        // An empty data vector passes a null pointer with size 0.
        return regError(RegSetValueExW(m_key, wide.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                                       static_cast<DWORD>(data.size())));
    }

    // RegFlushKey returns once the key's changes are written to disk.
    SysError flush() override { return regError(RegFlushKey(m_key)); }

  private:
    HKEY m_key;
};

class Win32Registry : public Registry
{
  public:
    // In this implementation the registry is always reported as present.
    bool present() const override { return true; }

    std::unique_ptr<RegistryKey> openKey(RegistryRoot root, const std::string& path, SysError& error) override
    {
        std::wstring wide;
        if (!toWide(path, wide)) {
            error = static_cast<SysError>(ERROR_INVALID_NAME);
            return nullptr;
        }
        HKEY key = nullptr;
        // The key is opened with KEY_ALL_ACCESS, so a key the caller may only read fails here. On
        // success the returned object takes the handle; on failure the result is nullptr with
        // error set.
        error = regError(RegOpenKeyExW(rootKey(root), wide.c_str(), 0, KEY_ALL_ACCESS, &key));
        return error == 0 ? std::make_unique<Win32RegistryKey>(key) : nullptr;
    }

    SysError deleteKey(RegistryRoot root, const std::string& path) override
    {
        std::wstring wide;
        if (!toWide(path, wide)) {
            return static_cast<SysError>(ERROR_INVALID_NAME);
        }
        // RegDeleteKeyW removes only a key that has no subkeys.
        return regError(RegDeleteKeyW(rootKey(root), wide.c_str()));
    }
};

} // namespace

Registry& nativeRegistry()
{
    // Built on the first call; every later call returns the same object.
    static Win32Registry registry;
    return registry;
}

} // namespace platform
