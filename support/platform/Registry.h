#pragma once
// The system registry: keys below a handful of root keys, each holding named
// values of a type, and subkeys. Only Windows has one; elsewhere every call
// answers errNotSupported and present() is false.
//
// Names cross this interface as UTF-8. Windows names are UTF-16 and may hold
// unpaired surrogates; the Win32 backend carries those as the three-byte
// sequences of generalised UTF-8 (WTF-8), so a name read here and given back
// always reaches the same key or value.
//
// Reached through Platform::registry() (see Platform.h), so tests
// can put an in-memory registry in place of the system's.

#include "Platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

/// The root keys a key name can start from.
enum class RegistryRoot : std::uint8_t
{
    ClassesRoot,   ///< HKEY_CLASSES_ROOT
    CurrentUser,   ///< HKEY_CURRENT_USER
    LocalMachine,  ///< HKEY_LOCAL_MACHINE
    Users,         ///< HKEY_USERS
    CurrentConfig, ///< HKEY_CURRENT_CONFIG
    DynData,       ///< HKEY_DYN_DATA (only the oldest systems have data there)
};

/// Value types with the Windows numbers.
enum RegistryValueType : std::uint32_t
{
    regNone = 0,
    regSz = 1,       ///< UTF-16LE text with its terminating null
    regExpandSz = 2, ///< as regSz, with %VARIABLES%
    regBinary = 3,
    regDword = 4, ///< 32-bit little-endian number
    regDwordBigEndian = 5,
    regLink = 6,
    regMultiSz = 7,
    regQword = 11,
};

/// A value as listed: its name, type and data size in bytes.
struct RegistryValueInfo
{
    std::string name; ///< empty: the key's default value
    std::uint32_t type = regNone;
    std::uint32_t size = 0;
};

/// A value's type and data.
struct RegistryValueData
{
    std::uint32_t type = regNone;
    std::vector<std::uint8_t> data;
};

/// A key open with full access. Closed by the destructor.
class RegistryKey
{
  public:
    virtual ~RegistryKey() = default;
    /// Names of the subkeys one level below, in the system's order.
    virtual SysResult<std::vector<std::string>> subkeyNames() = 0;
    /// The key's values in the system's order, with type and data size.
    virtual SysResult<std::vector<RegistryValueInfo>> values() = 0;
    virtual SysResult<RegistryValueData> readValue(const std::string& name) = 0;
    /// Writes a value in place (creating it when it does not exist).
    virtual SysError setValue(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) = 0;
    /// Writes the key and its values to the hive on disk before returning.
    virtual SysError flush() = 0;
};

class Registry
{
  public:
    virtual ~Registry() = default;
    /// False where the system has no registry (every call then fails with
    /// errNotSupported).
    virtual bool present() const = 0;
    /// Opens the key at path ("Software\Tarvolin", "\" between names) below
    /// root with full access, in the process's default registry view; never
    /// creates it. nullptr with error set when it cannot be opened.
    virtual std::unique_ptr<RegistryKey> openKey(RegistryRoot root, const std::string& path, SysError& error) = 0;
    /// Deletes the key at path below root; a key that still has subkeys is
    /// refused.
    virtual SysError deleteKey(RegistryRoot root, const std::string& path) = 0;
};

/// The registry of the system this build runs on.
Registry& nativeRegistry();

} // namespace platform
