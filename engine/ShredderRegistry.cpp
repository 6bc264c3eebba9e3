// Registry key destruction.
//
// Deleting a key only marks its cells free in the hive file; the names and
// data of its values stay there until something else takes the space. So
// every value of the key and of every key below it is first overwritten in
// place with data of its own type and size and flushed to the hive, and only
// then are the keys deleted, deepest first. What this cannot reach: copies
// the system made before (hive backups, transaction logs already written,
// restore points) and data of types that have no replacement here.

#include "Shredder.h"

#include "Verdict.h"

#include "support/platform/Registry.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using platform::RegistryRoot;

struct RootPrefix
{
    std::string_view prefix;
    RegistryRoot root;
};

// Tested in this order, exactly and case-sensitively. "HKU \" (with a blank)
// is an old spelling of HKEY_USERS that names the same keys as "HKU\".
constexpr std::array<RootPrefix, 7> kRootPrefixes{{
    {"HKCR\\", RegistryRoot::ClassesRoot},
    {"HKCU\\", RegistryRoot::CurrentUser},
    {"HKLM\\", RegistryRoot::LocalMachine},
    {"HKU \\", RegistryRoot::Users},
    {"HKU\\", RegistryRoot::Users},
    {"HKCC\\", RegistryRoot::CurrentConfig},
    {"HKDD\\", RegistryRoot::DynData},
}};

std::string quoted(const std::string& name)
{
    return "'" + name + "'";
}

/// "'HKCU\x\sub': " before what went wrong with a key below the one named
/// (top: the key named, which is not named again).
std::string keyPrefix(const std::string& name, bool top)
{
    return top ? std::string() : quoted(name) + ": ";
}

/// Data of the same type and size that holds nothing of the old: blanks for
/// text, 0 for a number, 0xFF bytes for binary data. False for the types
/// that are left to go with their key.
bool replacementData(const platform::RegistryValueInfo& value, std::vector<std::uint8_t>& data)
{
    switch (value.type) {
    case platform::regSz:
    case platform::regExpandSz: {
        // The size counts the terminating null; a value stored without one
        // (size 0) becomes the empty string. The blanks are UTF-16 characters,
        // two bytes each, so the new text takes about twice the old bytes.
        const std::size_t blanks = value.size > 0 ? value.size - 1 : 0;
        data.assign(2 * blanks + 2, 0);
        for (std::size_t i = 0; i < blanks; ++i) {
            data[2 * i] = ' ';
        }
        return true;
    }
    case platform::regDword:
        data.assign(4, 0);
        return true;
    case platform::regBinary:
        data.assign(value.size, 0xFF);
        return true;
    default:
        return false;
    }
}
} // namespace

TShredResult TShredder::DestroyRegKey(const std::string& key)
{
    m_lastError.clear();
    const RootPrefix* match = nullptr;
    for (const RootPrefix& entry : kRootPrefixes) {
        if (std::string_view(key).starts_with(entry.prefix)) {
            match = &entry;
            break;
        }
    }
    if (match == nullptr) {
        return verdict().fail(
            {}, "not a registry key name: it must start with HKCR\\, HKCU\\, HKLM\\, HKU\\, HKCC\\ or HKDD\\");
    }
    const std::string path = key.substr(match->prefix.size());
    // A root alone would have every key of the root destroyed; an empty name
    // between separators would let the system pick a key nobody named.
    if (path.empty()) {
        return verdict().fail({}, "a whole root key is never destroyed; name a key below it");
    }
    if (path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string::npos) {
        return verdict().fail({}, "not a registry key name: it has an empty name between separators");
    }
    platform::Registry& registry = m_os.registry();
    if (!registry.present()) {
        return verdict().fail({}, "this system has no registry");
    }
    bool stop = false;
    return destroyRegKeyAt(registry, match->root, std::string(match->prefix), path, true, stop);
}

TShredResult TShredder::destroyRegKeyAt(platform::Registry& registry, platform::RegistryRoot root,
                                        const std::string& prefix, const std::string& path, bool top, bool& stop)
{
    const std::string name = prefix + path;
    std::vector<std::string> subkeys;
    if (const TShredResult result = overwriteRegKeyValues(registry, root, name, path, top, subkeys, stop);
        result != srSuccess) {
        return result;
    }
    if (const TShredResult result = destroyRegSubkeys(registry, root, prefix, path, subkeys, top, stop);
        result != srSuccess) {
        return result;
    }
    if (OnDeletingRegKey) {
        OnDeletingRegKey(*this, name);
    }
    // Only the key itself: anything that appeared below it meanwhile was not
    // overwritten and makes the deletion fail.
    if (const platform::SysError e = registry.deleteKey(root, path); e != 0) {
        return verdict().fail({}, keyPrefix(name, top) + "overwritten, but not deleted: " + systemText(e));
    }
    return srSuccess;
}

TShredResult TShredder::overwriteRegKeyValues(platform::Registry& registry, platform::RegistryRoot root,
                                              const std::string& name, const std::string& path, bool top,
                                              std::vector<std::string>& subkeys, bool& stop)
{
    const std::string where = keyPrefix(name, top);
    platform::SysError error = 0;
    const std::unique_ptr<platform::RegistryKey> open = registry.openKey(root, path, error);
    if (!open) {
        // Deleting what could not be overwritten would leave its data
        // readable in the hive's free space; the key stays as it is.
        return verdict().fail({}, where + "cannot open: " + systemText(error) +
                                      (top ? "; nothing was overwritten or deleted" : "; it was left as it is"));
    }
    const auto names = open->subkeyNames();
    const auto values = open->values();
    if (!names.ok() || !values.ok()) {
        return verdict().fail({}, where + "cannot list its " + (names.ok() ? "values" : "subkeys") + ": " +
                                      systemText(names.ok() ? values.error : names.error));
    }
    subkeys = names.value;
    std::vector<std::uint8_t> data;
    for (const platform::RegistryValueInfo& value : values.value) {
        if (!replacementData(value, data)) {
            continue;
        }
        if (const platform::SysError e = open->setValue(value.name, value.type, data); e != 0) {
            stop = true;
            return verdict().fail({},
                                  "Failed to set data for " + quoted(value.name) + " (" + name + "): " + systemText(e));
        }
    }
    if (const platform::SysError e = open->flush(); e != 0) {
        return verdict().fail({}, where + "cannot write its overwritten values to disk: " + systemText(e));
    }
    return srSuccess; // the key is closed here: a key is deleted only after it was closed
}

TShredResult TShredder::destroyRegSubkeys(platform::Registry& registry, platform::RegistryRoot root,
                                          const std::string& prefix, const std::string& path,
                                          const std::vector<std::string>& subkeys, bool top, bool& stop)
{
    // Every subkey is tried, so one that cannot be destroyed keeps no other
    // from being overwritten; the first failure is the one reported.
    TShredResult result = srSuccess;
    std::string firstError;
    for (const std::string& subkey : subkeys) {
        if (destroyRegKeyAt(registry, root, prefix, path + "\\" + subkey, false, stop) != srSuccess) {
            if (stop) {
                return srError;
            }
            if (result == srSuccess) {
                firstError = verdict().message();
            }
            result = srError;
        }
    }
    if (result != srSuccess) {
        return verdict().fail({}, firstError + (top ? "; so the key itself was not deleted" : ""));
    }
    return result;
}
