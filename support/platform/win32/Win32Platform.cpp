// The Windows backend of the platform layer: the wide-character Win32 API,
// with the semantics the engine relies on (exclusive opens with share mode 0,
// write-through, renames that never replace, 8.3 names, drive letters).
//
// Paths longer than the classic limit reach the system in their "\\?\" form,
// so no call here is bound by MAX_PATH; names given back never carry it.

#include "../Platform.h"
#include "Win32Elevation.h"
#include "Win32HandOver.h"

#include <windows.h>
// After <windows.h>, which they build on.
#include <shellapi.h>
#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <vector>

namespace platform
{

std::string errorText(SysError error)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = length != 0 && buffer ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "system error " + std::to_string(error);
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

SysError errNotFound()
{
    return ERROR_FILE_NOT_FOUND;
}
SysError errAccessDenied()
{
    return ERROR_ACCESS_DENIED;
}
SysError errInUse()
{
    return ERROR_SHARING_VIOLATION;
}
SysError errExists()
{
    return ERROR_ALREADY_EXISTS;
}
SysError errNoSpace()
{
    return ERROR_DISK_FULL;
}
SysError errQuotaExceeded()
{
    // ERROR_DISK_QUOTA_EXCEEDED, which older headers lack. NTFS reports a
    // full quota as a full disk (ERROR_DISK_FULL) to most callers anyway.
    constexpr DWORD kDiskQuotaExceeded = 1295;
    return static_cast<SysError>(kDiskQuotaExceeded);
}
SysError errNotSupported()
{
    return ERROR_NOT_SUPPORTED;
}
SysError errInvalid()
{
    return ERROR_INVALID_PARAMETER;
}
SysError errMountPoint()
{
    return ERROR_NOT_SAME_DEVICE;
}
SysError errCancelled()
{
    return ERROR_CANCELLED;
}

namespace
{

/// GetLastError with the codes that mean the same to a caller folded into
/// one, so that comparisons with errNotFound() and friends hold.
SysError lastError()
{
    const DWORD code = GetLastError();
    switch (code) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ERROR_FILE_NOT_FOUND;
    case ERROR_FILE_EXISTS:
        return ERROR_ALREADY_EXISTS;
    case ERROR_HANDLE_DISK_FULL:
        return ERROR_DISK_FULL;
    case ERROR_LOCK_VIOLATION:
        return ERROR_SHARING_VIOLATION;
    case 0:
        return ERROR_GEN_FAILURE;
    default:
        return static_cast<SysError>(code);
    }
}

std::wstring widen(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string narrow(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

bool startsWith(const std::wstring& s, const wchar_t* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

/// "\\.\E:", "\\.\PhysicalDrive1": a device, not a file.
bool isDevicePath(const Path& path)
{
    const std::wstring& s = path.native();
    return (startsWith(s, L"\\\\.\\") || startsWith(s, L"//./")) && s.size() > 4;
}

/// The absolute form of path, with "\\?\" in front when it is long enough to
/// need it; device paths and paths already so prefixed stay as they are.
std::wstring sysPath(const Path& path)
{
    const std::wstring& given = path.native();
    if (given.empty() || startsWith(given, L"\\\\?\\") || isDevicePath(path)) {
        return given;
    }
    DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return given;
    }
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    full.resize(size);
    // A folder's own limit is MAX_PATH less room for an 8.3 name.
    if (full.size() < MAX_PATH - 12) {
        return full;
    }
    if (startsWith(full, L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

/// A path the system gave back, without the "\\?\" it may carry.
Path userPath(std::wstring s)
{
    if (startsWith(s, L"\\\\?\\UNC\\")) {
        return L"\\\\" + s.substr(8);
    }
    if (startsWith(s, L"\\\\?\\")) {
        return s.substr(4);
    }
    return s;
}

constexpr std::int64_t kEpochDifference100ns = 116444736000000000LL; // 1601 to 1970

FileTime fromFiletime(const FILETIME& ft)
{
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return {(ticks - kEpochDifference100ns) * 100};
}

FILETIME toFiletime(FileTime time)
{
    const auto ticks = static_cast<std::uint64_t>(time.nsSinceEpoch / 100 + kEpochDifference100ns);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

/// Only reparse points that stand for another name (symbolic links,
/// junctions, mount points) hold no data; the others (deduplicated, cloud,
/// WOF-compressed files) are files with data of their own.
std::uint32_t attributesOf(DWORD attrs, DWORD reparseTag)
{
    std::uint32_t result = attrs;
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (IsReparseTagNameSurrogate(reparseTag)) {
            result &= ~static_cast<std::uint32_t>(attrDirectory);
        } else {
            result &= ~static_cast<std::uint32_t>(attrLink);
        }
    }
    return result;
}

/// The attributes of an item, its reparse tag looked up when it has one.
SysResult<std::uint32_t> readAttributes(const Path& path, DWORD* rawOut = nullptr)
{
    const std::wstring p = sysPath(path);
    const DWORD attrs = GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        return {0, lastError()};
    }
    if (rawOut) {
        *rawOut = attrs;
    }
    DWORD tag = 0;
    // A drive's root is never a link, however the volume is reached (Wine
    // reports a drive that is a symbolic link on the host as a reparse point).
    const Path full = userPath(p);
    if (full.has_root_directory() && full.relative_path().empty()) {
        return {attrs & ~static_cast<std::uint32_t>(FILE_ATTRIBUTE_REPARSE_POINT), 0};
    }
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW(p.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            tag = data.dwReserved0;
            FindClose(find);
        } else {
            tag = IO_REPARSE_TAG_SYMLINK; // unknown: treat as a link, never followed
        }
    }
    return {attributesOf(attrs, tag), 0};
}

/// path as convert (GetLongPathNameW or GetShortPathNameW) gives it: asked
/// once for the length, then for the text.
SysResult<Path> convertedPath(const Path& path, DWORD(WINAPI* convert)(LPCWSTR, LPWSTR, DWORD))
{
    const std::wstring p = sysPath(path);
    DWORD size = convert(p.c_str(), nullptr, 0);
    if (size == 0) {
        return {{}, lastError()};
    }
    std::wstring out(size, L'\0');
    size = convert(p.c_str(), out.data(), size);
    if (size == 0) {
        return {{}, lastError()};
    }
    out.resize(size);
    return {userPath(out), 0};
}

/// Closes a handle on every way out.
class Handle
{
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (valid()) {
            CloseHandle(m_h);
        }
    }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    HANDLE get() const { return m_h; }
    /// Closes the handle held and holds h instead.
    void reset(HANDLE h)
    {
        if (valid()) {
            CloseHandle(m_h);
        }
        m_h = h;
    }

  private:
    HANDLE m_h;
};

/// The root of the volume holding path ("C:\", or a mount folder).
std::wstring volumeRoot(const Path& path)
{
    std::wstring p = sysPath(path);
    if (isDevicePath(path)) {
        p = path.native().substr(4);
    }
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(p.c_str(), root, MAX_PATH)) {
        return {};
    }
    return root;
}

SysResult<std::wstring> fileSystemName(const Path& path, DWORD* flags = nullptr)
{
    const std::wstring root = volumeRoot(path);
    wchar_t name[MAX_PATH + 1] = {};
    DWORD serial = 0, maxComponent = 0, fsFlags = 0;
    if (root.empty() ||
        !GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, &maxComponent, &fsFlags, name, MAX_PATH)) {
        return {{}, lastError()};
    }
    if (flags) {
        *flags = fsFlags;
    }
    return {name, 0};
}

SysResult<std::uint32_t> clusterOfRoot(const std::wstring& root)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (root.empty() ||
        !GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
        return {0, lastError()};
    }
    return {sectorsPerCluster * bytesPerSector, 0};
}

class Win32FileHandle : public FileHandle
{
  public:
    Win32FileHandle(HANDLE h, Path path, bool device) : m_h(h), m_path(std::move(path)), m_device(device) {}

    SysResult<std::int64_t> size() override
    {
        if (m_device) {
            GET_LENGTH_INFORMATION length;
            DWORD returned = 0;
            if (!DeviceIoControl(m_h.get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                                 nullptr)) {
                return {0, lastError()};
            }
            return {length.Length.QuadPart, 0};
        }
        LARGE_INTEGER size;
        if (!GetFileSizeEx(m_h.get(), &size)) {
            return {0, lastError()};
        }
        return {size.QuadPart, 0};
    }

    SysError seek(std::uint64_t offset) override
    {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(m_h.get(), to, nullptr, FILE_BEGIN) ? 0 : lastError();
    }

    SysResult<std::size_t> write(const void* data, std::size_t length) override
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::size_t done = 0;
        while (done < length) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(m_h.get(), bytes + done, chunk, &written, nullptr)) {
                const SysError error = lastError();
                if (done > 0) {
                    return {done, 0};
                }
                return {0, error};
            }
            if (written == 0) {
                break;
            }
            done += written;
        }
        if (done == 0 && length > 0) {
            return {0, errNoSpace()};
        }
        return {done, 0};
    }

    SysError truncateHere() override { return SetEndOfFile(m_h.get()) ? 0 : lastError(); }

    SysResult<FileTime> lastWriteTime() override
    {
        FILETIME write;
        if (!GetFileTime(m_h.get(), nullptr, nullptr, &write)) {
            return {{}, lastError()};
        }
        return {fromFiletime(write), 0};
    }

    SysError setTimes(FileTime access, FileTime modification) override
    {
        const FILETIME a = toFiletime(access);
        const FILETIME m = toFiletime(modification);
        return SetFileTime(m_h.get(), nullptr, &a, &m) ? 0 : lastError();
    }

    SysResult<FileTimes> times() override
    {
        FILETIME creation, access, write;
        if (!GetFileTime(m_h.get(), &creation, &access, &write)) {
            return {{}, lastError()};
        }
        return {{fromFiletime(creation), fromFiletime(access), fromFiletime(write)}, 0};
    }

    SysError setFileTimes(const FileTimes& times) override
    {
        // A null pointer leaves that time as it is.
        FILETIME c{}, a{}, w{};
        if (times.creation) {
            c = toFiletime(*times.creation);
        }
        if (times.access) {
            a = toFiletime(*times.access);
        }
        if (times.lastWrite) {
            w = toFiletime(*times.lastWrite);
        }
        return SetFileTime(m_h.get(), times.creation ? &c : nullptr, times.access ? &a : nullptr,
                           times.lastWrite ? &w : nullptr)
                   ? 0
                   : lastError();
    }

    SysResult<std::uint32_t> clusterSize() override { return clusterOfRoot(volumeRoot(m_path)); }

    SysResult<bool> writesInPlace() override
    {
        if (m_device) {
            return {true, 0};
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(m_h.get(), &info)) {
            return {false, lastError()};
        }
        // Compressed files get new clusters on a write; ReFS writes changed
        // data elsewhere (copy-on-write). A sparse file is written in place
        // as long as only its allocated ranges are written (dataRanges).
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0) {
            return {false, 0};
        }
        wchar_t fsName[MAX_PATH + 1] = {};
        if (GetVolumeInformationByHandleW(m_h.get(), nullptr, 0, nullptr, nullptr, nullptr, fsName, MAX_PATH) &&
            _wcsicmp(fsName, L"ReFS") == 0) {
            return {false, 0};
        }
        return {true, 0};
    }

    SysResult<std::vector<Range>> dataRanges() override
    {
        BY_HANDLE_FILE_INFORMATION info;
        if (m_device || !GetFileInformationByHandle(m_h.get(), &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0) {
            return FileHandle::dataRanges();
        }
        const SysResult<std::int64_t> length = size();
        if (!length.ok()) {
            return {{}, length.error};
        }
        // Only the allocated ranges of a sparse file hold data; writing a
        // hole would allocate it.
        std::vector<Range> ranges;
        FILE_ALLOCATED_RANGE_BUFFER query;
        query.FileOffset.QuadPart = 0;
        query.Length.QuadPart = length.value;
        FILE_ALLOCATED_RANGE_BUFFER found[64];
        while (query.Length.QuadPart > 0) {
            DWORD returned = 0;
            const BOOL done = DeviceIoControl(m_h.get(), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, found,
                                              sizeof found, &returned, nullptr);
            if (!done && GetLastError() != ERROR_MORE_DATA) {
                return {{}, lastError()};
            }
            const DWORD count = returned / sizeof(FILE_ALLOCATED_RANGE_BUFFER);
            for (DWORD i = 0; i < count; ++i) {
                ranges.push_back({static_cast<std::uint64_t>(found[i].FileOffset.QuadPart),
                                  static_cast<std::uint64_t>(found[i].Length.QuadPart)});
            }
            if (done || count == 0) {
                break;
            }
            const LONGLONG end = found[count - 1].FileOffset.QuadPart + found[count - 1].Length.QuadPart;
            query.Length.QuadPart = length.value - end;
            query.FileOffset.QuadPart = end;
        }
        return {ranges, 0};
    }

    SysResult<std::vector<NamedValue>> namedValues() override
    {
        std::vector<NamedValue> values;
        if (m_device) {
            return {values, 0};
        }
        // Every named $DATA stream holds data as the unnamed one does
        // ("file:name" opens it); the unnamed one is "::$DATA".
        WIN32_FIND_STREAM_DATA stream;
        const HANDLE find = FindFirstStreamW(sysPath(m_path).c_str(), FindStreamInfoStandard, &stream, 0);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            return code == ERROR_HANDLE_EOF || code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED
                       ? SysResult<std::vector<NamedValue>>{values, 0}
                       : SysResult<std::vector<NamedValue>>{{}, lastError()};
        }
        do {
            std::wstring name = stream.cStreamName;
            const std::wstring suffix = L":$DATA";
            if (name.size() > suffix.size() + 1 && name.front() == L':' &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                name = name.substr(1, name.size() - suffix.size() - 1);
                values.push_back({narrow(name), static_cast<std::uint64_t>(stream.StreamSize.QuadPart), true});
            }
        } while (FindNextStreamW(find, &stream));
        const DWORD code = GetLastError();
        FindClose(find);
        if (code != ERROR_HANDLE_EOF) {
            return {{}, lastError()};
        }
        return {values, 0};
    }

    std::unique_ptr<FileHandle> openNamedValue(const std::string& name, SysError& error) override
    {
        // Each stream has its own sharing, so it opens beside the file's
        // own exclusive handle.
        const HANDLE h = CreateFileW(streamPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = lastError();
            return nullptr;
        }
        error = 0;
        return std::make_unique<Win32FileHandle>(h, m_path, false);
    }

    SysError removeNamedValue(const std::string& name) override
    {
        return DeleteFileW(streamPath(name).c_str()) ? 0 : lastError();
    }

    SysResult<std::size_t> readFromMedium(std::uint64_t offset, void* data, std::size_t length) override
    {
        // A second handle without buffering reads past the cache; a file
        // opened without sharing refuses it, and is then flushed and read
        // through its own handle (its writes went through to the disk).
        if (!m_reader.valid() && !m_readerTried) {
            m_readerTried = true;
            m_reader.reset(
                ReOpenFile(m_h.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_NO_BUFFERING));
        }
        if (m_reader.valid()) {
            return readUnbuffered(offset, static_cast<unsigned char*>(data), length);
        }
        if (!FlushFileBuffers(m_h.get())) {
            return {0, lastError()};
        }
        return readAt(m_h.get(), offset, static_cast<unsigned char*>(data), length);
    }

  private:
    /// Sector alignment of an unbuffered read's buffer, offset and length.
    static constexpr std::size_t kAlign = 4096;

    /// "file:name:$DATA", the named stream's own path.
    std::wstring streamPath(const std::string& name) const { return sysPath(m_path) + L":" + widen(name) + L":$DATA"; }

    /// Whole aligned sectors into a buffer of our own, then the bytes asked for.
    SysResult<std::size_t> readUnbuffered(std::uint64_t offset, unsigned char* data, std::size_t length)
    {
        const std::uint64_t first = offset - offset % kAlign;
        const auto lead = static_cast<std::size_t>(offset - first);
        const std::size_t span = (lead + length + kAlign - 1) / kAlign * kAlign;
        if (m_bounce.size() < span + kAlign) {
            m_bounce.assign(span + kAlign, 0);
        }
        const auto at = reinterpret_cast<std::uintptr_t>(m_bounce.data());
        unsigned char* aligned = m_bounce.data() + (kAlign - at % kAlign) % kAlign;
        const SysResult<std::size_t> got = readAt(m_reader.get(), first, aligned, span);
        if (!got.ok()) {
            return got;
        }
        const std::size_t n = got.value > lead ? std::min(got.value - lead, length) : 0;
        std::memcpy(data, aligned + lead, n);
        return {n, 0};
    }

    /// Reads at offset without moving the handle's position for its writes.
    static SysResult<std::size_t> readAt(HANDLE h, std::uint64_t offset, unsigned char* data, std::size_t length)
    {
        LARGE_INTEGER zero{};
        LARGE_INTEGER position{};
        if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
            return {0, lastError()};
        }
        std::size_t done = 0;
        SysError error = 0;
        while (done < length) {
            OVERLAPPED at{};
            const std::uint64_t from = offset + done;
            at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(from >> 32);
            DWORD got = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
            if (!ReadFile(h, data + done, chunk, &got, &at)) {
                error = GetLastError() == ERROR_HANDLE_EOF ? 0 : lastError();
                break;
            }
            if (got == 0) {
                break;
            }
            done += got;
        }
        (void)SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
        return {done, error};
    }

    Handle m_h;
    Path m_path;
    bool m_device;
    Handle m_reader; ///< unbuffered, for readFromMedium
    bool m_readerTried = false;
    std::vector<unsigned char> m_bounce;
};

/// Folder work by path: with "\\?\" paths no length limit applies, so the
/// engine treats it like a folder handle.
class Win32Folder : public PathFolder
{
  public:
    using PathFolder::PathFolder;
    bool byPath() const override { return false; }
};

class Win32Process : public Process
{
  public:
    explicit Win32Process(HANDLE process) : m_process(process) {}
    SysResult<int> wait() override
    {
        if (WaitForSingleObject(m_process.get(), INFINITE) != WAIT_OBJECT_0) {
            return {0, lastError()};
        }
        DWORD code = 0;
        if (!GetExitCodeProcess(m_process.get(), &code)) {
            return {0, lastError()};
        }
        return {static_cast<int>(code), 0};
    }

  private:
    Handle m_process;
};

/// One argument quoted so that the program's start-up code (CommandLineToArgvW
/// rules) gives it back unchanged: backslashes double only before a quote.
std::wstring quoteArgument(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::atomic<int> g_caughtSignal{0};
constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;
constexpr int kSigHup = 1;

BOOL WINAPI stopHandler(DWORD event)
{
    int signal = kSigTerm;
    if (event == CTRL_C_EVENT) {
        signal = kSigInt;
    } else if (event == CTRL_CLOSE_EVENT) {
        signal = kSigHup;
    }
    int none = 0;
    if (g_caughtSignal.compare_exchange_strong(none, signal)) {
        return TRUE; // remembered; the program stops at its next check
    }
    return FALSE; // a second request: the default handler ends the process
}

/// A named mutex owned while it lives; the system lets go of it when the
/// process ends, however it ends.
/// A mutex is its owner thread's again and again, so the volumes this process
/// holds one for are kept apart here as well: a second run of the same
/// process is refused like any other.
class MutexLease : public Lease
{
  public:
    MutexLease(HANDLE mutex, DWORD serial) : m_mutex(mutex), m_serial(serial) { held().push_back(serial); }
    ~MutexLease() override
    {
        auto& serials = held();
        serials.erase(std::find(serials.begin(), serials.end(), m_serial));
        ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
    MutexLease(const MutexLease&) = delete;
    MutexLease& operator=(const MutexLease&) = delete;
    static bool isHeld(DWORD serial)
    {
        const auto& serials = held();
        return std::find(serials.begin(), serials.end(), serial) != serials.end();
    }

  private:
    static std::vector<DWORD>& held()
    {
        static std::vector<DWORD> serials;
        return serials;
    }
    HANDLE m_mutex;
    DWORD m_serial;
};

class StopRequestLease : public Lease
{
  public:
    StopRequestLease()
    {
        g_caughtSignal = 0;
        SetConsoleCtrlHandler(stopHandler, TRUE);
    }
    ~StopRequestLease() override { SetConsoleCtrlHandler(stopHandler, FALSE); }
};

SYSTEMTIME toSystemTime(const LocalDateTime& t)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.year);
    st.wMonth = static_cast<WORD>(t.month);
    st.wDay = static_cast<WORD>(t.day);
    st.wHour = static_cast<WORD>(t.hour);
    st.wMinute = static_cast<WORD>(t.minute);
    st.wSecond = static_cast<WORD>(t.second);
    st.wMilliseconds = static_cast<WORD>(t.millisecond);
    return st;
}

LocalDateTime fromSystemTime(const SYSTEMTIME& st)
{
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

class Win32Platform : public Platform
{
  public:
    SysResult<std::uint32_t> getAttributes(const Path& path) override { return readAttributes(path); }

    SysError setAttributes(const Path& path, std::uint32_t attrs) override
    {
        const DWORD settable =
            attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY);
        return SetFileAttributesW(sysPath(path).c_str(), settable == 0 ? FILE_ATTRIBUTE_NORMAL : settable)
                   ? 0
                   : lastError();
    }

    bool exists(const Path& path) override
    {
        return GetFileAttributesW(sysPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    bool fileExists(const Path& path) override
    {
        const auto attrs = readAttributes(path);
        return attrs.ok() && ((attrs.value & attrLink) != 0 || (attrs.value & attrDirectory) == 0);
    }

    SysError rename(const Path& from, const Path& to) override
    {
        // MoveFileW never replaces an existing target.
        return MoveFileW(sysPath(from).c_str(), sysPath(to).c_str()) ? 0 : lastError();
    }

    SysError deleteFile(const Path& path) override
    {
        DWORD raw = 0;
        const auto attrs = readAttributes(path, &raw);
        // A link to a folder (or a junction) is removed as a folder entry;
        // what it points to is never touched.
        if (attrs.ok() && (attrs.value & attrLink) != 0 && (raw & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return RemoveDirectoryW(sysPath(path).c_str()) ? 0 : lastError();
        }
        return DeleteFileW(sysPath(path).c_str()) ? 0 : lastError();
    }

    SysError removeDirectory(const Path& path) override
    {
        return RemoveDirectoryW(sysPath(path).c_str()) ? 0 : lastError();
    }

    SysError createDirectory(const Path& path) override
    {
        return CreateDirectoryW(sysPath(path).c_str(), nullptr) ? 0 : lastError();
    }

    SysResult<std::vector<DirEntry>> listDirectory(const Path& folder) override
    {
        std::wstring pattern = sysPath(folder);
        if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
            pattern += L'\\';
        }
        pattern += L"*";
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            return {{}, lastError()};
        }
        std::vector<DirEntry> entries;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            entries.push_back({name, attributesOf(data.dwFileAttributes, data.dwReserved0)});
        } while (FindNextFileW(find, &data));
        const DWORD end = GetLastError();
        FindClose(find);
        if (end != ERROR_NO_MORE_FILES) {
            return {std::move(entries), static_cast<SysError>(end)};
        }
        return {std::move(entries), 0};
    }

    SysResult<Path> resolvedPath(const Path& path) override
    {
        // The long name of every component (an 8.3 name given is expanded).
        return convertedPath(path, GetLongPathNameW);
    }

    SysResult<Path> shortPath(const Path& path) override { return convertedPath(path, GetShortPathNameW); }

    bool isInUse(const Path& path) override
    {
        // An open that shares nothing fails while anyone else has it open.
        const HANDLE h = CreateFileW(sysPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return GetLastError() == ERROR_SHARING_VIOLATION;
        }
        CloseHandle(h);
        return false;
    }

    std::unique_ptr<FileHandle> openForOverwrite(const Path& path, OpenMode mode, SysError& error) override
    {
        if (isDevicePath(path)) {
            const HANDLE h =
                CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_WRITE_THROUGH, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                error = lastError();
                return nullptr;
            }
            error = 0;
            return std::make_unique<Win32FileHandle>(h, path, true);
        }
        const std::wstring p = sysPath(path);
        if (mode == OpenMode::Existing) {
            const auto attrs = readAttributes(path);
            if (!attrs.ok()) {
                error = attrs.error;
                return nullptr;
            }
            if ((attrs.value & (attrLink | attrDirectory | attrDevice)) != 0) {
                error = errInvalid();
                return nullptr;
            }
        }
        // Share mode 0: nobody else may have it open, now or while we work.
        const HANDLE h =
            CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        mode == OpenMode::Existing ? OPEN_EXISTING : CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = lastError();
            return nullptr;
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            mode == OpenMode::Existing) {
            // Swapped for a link between the look and the open.
            const auto attrs = readAttributes(path);
            if (!attrs.ok() || (attrs.value & attrLink) != 0) {
                CloseHandle(h);
                error = errInvalid();
                return nullptr;
            }
        }
        error = 0;
        return std::make_unique<Win32FileHandle>(h, path, false);
    }

    void syncDirectory(const Path&) override
    {
        // NTFS and FAT write a folder's entries with their metadata; there is
        // no handle-level flush for a folder.
    }

    std::unique_ptr<Folder> openFolder(const Path& path, SysError& error) override
    {
        const auto attrs = readAttributes(path);
        error = attrs.error;
        if (attrs.ok() && (attrs.value & (attrDirectory | attrLink)) != attrDirectory) {
            error = errInvalid();
        }
        return error == 0 ? std::make_unique<Win32Folder>(*this, *this, path) : nullptr;
    }

    SysResult<ItemInfo> itemInfo(const Path& path) override
    {
        ItemInfo result;
        if (isDevicePath(path)) {
            const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                return {{}, lastError()};
            }
            CloseHandle(h);
            result.attributes = attrDevice;
            result.blockDevice = true;
            return {result, 0};
        }
        const auto attrs = readAttributes(path);
        if (!attrs.ok()) {
            return {{}, attrs.error};
        }
        result.attributes = attrs.value;
        Handle h(CreateFileW(sysPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (h.valid() && GetFileInformationByHandle(h.get(), &info)) {
            result.linkCount = info.nNumberOfLinks;
            result.device = info.dwVolumeSerialNumber;
            result.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            result.size =
                static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        }
        result.regularFile = (attrs.value & (attrDirectory | attrLink | attrDevice)) == 0;
        return {result, 0};
    }

    SysResult<Path> canonicalPath(const Path& path) override
    {
        if (isDevicePath(path)) {
            return {path, 0};
        }
        Handle h(CreateFileW(sysPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h.valid()) {
            return {{}, lastError()};
        }
        std::wstring out(MAX_PATH, L'\0');
        DWORD size = GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()), 0);
        if (size >= out.size()) {
            out.resize(size + 1);
            size = GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()), 0);
        }
        if (size == 0) {
            return {{}, lastError()};
        }
        out.resize(size);
        return {userPath(out), 0};
    }

    bool isSystemRoot(const Path& path) override
    {
        // The root folder of a drive ("C:\", however spelled).
        const Path full = userPath(sysPath(path));
        const std::wstring root = volumeRoot(path);
        return !root.empty() && full.has_root_directory() && full.relative_path().empty() &&
               _wcsicmp(root.c_str(), (full.root_name().native() + L"\\").c_str()) == 0;
    }

    SysResult<std::uint32_t> clusterSize(const Path& path) override { return clusterOfRoot(volumeRoot(path)); }

    SysResult<std::int64_t> freeBytes(const Path& path) override
    {
        ULARGE_INTEGER available, total, totalFree;
        std::wstring p = sysPath(path);
        if (!p.empty() && p.back() != L'\\') {
            p += L'\\';
        }
        if (!GetDiskFreeSpaceExW(p.c_str(), &available, &total, &totalFree)) {
            return {0, lastError()};
        }
        return {static_cast<std::int64_t>(available.QuadPart), 0};
    }

    SysResult<PartitionInfo> partitionInfo(const Path& device) override
    {
        Handle h(CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr));
        if (!h.valid()) {
            return {{}, lastError()};
        }
        DWORD returned = 0;
        PARTITION_INFORMATION info;
        if (DeviceIoControl(h.get(), IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof info, &returned,
                            nullptr)) {
            return {{info.StartingOffset.QuadPart, info.PartitionLength.QuadPart}, 0};
        }
        // A whole disk or a volume without an MBR entry still has a length.
        GET_LENGTH_INFORMATION length;
        if (DeviceIoControl(h.get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                            nullptr)) {
            return {{0, length.Length.QuadPart}, 0};
        }
        return {{}, lastError()};
    }

    bool isBlockDevice(const Path& path) override
    {
        if (!isDevicePath(path)) {
            return false;
        }
        const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return false;
        }
        CloseHandle(h);
        return true;
    }

    SysResult<std::vector<Volume>> fixedDrives() override
    {
        std::vector<Volume> drives;
        const DWORD mask = GetLogicalDrives();
        if (mask == 0) {
            return {{}, lastError()};
        }
        for (int i = 0; i < 26; ++i) {
            if ((mask & (1u << i)) == 0) {
                continue;
            }
            const wchar_t letter = static_cast<wchar_t>(L'A' + i);
            const std::wstring root = std::wstring(1, letter) + L":\\";
            if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) {
                continue;
            }
            Volume volume;
            volume.mountPoint = root;
            volume.name = std::string(1, static_cast<char>('A' + i)) + ":";
            volume.device = std::string("\\\\.\\") + static_cast<char>('A' + i) + ":";
            wchar_t fsName[MAX_PATH + 1] = {};
            DWORD flags = 0;
            if (GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, fsName, MAX_PATH)) {
                if ((flags & FILE_READ_ONLY_VOLUME) != 0) {
                    continue;
                }
                volume.fsType = Path(fsName).string();
            }
            ULARGE_INTEGER available, total, totalFree;
            if (GetDiskFreeSpaceExW(root.c_str(), &available, &total, &totalFree)) {
                volume.totalBytes = total.QuadPart;
                volume.freeBytes = available.QuadPart;
                volume.totalFreeBytes = totalFree.QuadPart;
            }
            drives.push_back(std::move(volume));
        }
        return {std::move(drives), 0};
    }

    bool sameFileSystem(const Path& a, const Path& b) override
    {
        const auto x = itemInfo(a);
        const auto y = itemInfo(b);
        return x.ok() && y.ok() && x.value.device == y.value.device &&
               _wcsicmp(volumeRoot(a).c_str(), volumeRoot(b).c_str()) == 0;
    }

    std::unique_ptr<Lease> lendMetadataReserve(const Path&) override { return nullptr; }

    SysError startDetached(const std::vector<std::string>& argv) override
    {
        SysError error = 0;
        if (const HANDLE process = start(argv, error)) {
            CloseHandle(process); // not waited for
        }
        return error;
    }

    std::unique_ptr<Process> startProcess(const std::vector<std::string>& argv, SysError& error) override
    {
        HANDLE h = start(argv, error);
        return h ? std::make_unique<Win32Process>(h) : nullptr;
    }

    std::unique_ptr<Lease> claimHandOver(const std::string& name, HandOverReceiver receive, SysError& error) override
    {
        return win32::claimHandOver(name, std::move(receive), error);
    }

    SysError handOver(const std::string& name, const std::vector<std::string>& items) override
    {
        return win32::handOver(name, items);
    }

    std::unique_ptr<Process> startElevated(const std::vector<std::string>& argv, SysError& error) override
    {
        if (argv.empty() || argv.front().empty()) {
            error = errInvalid();
            return nullptr;
        }
        const win32::ShellRequest request = win32::elevationRequest(argv);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // The process handle to wait for; no message box of the shell's own
        // (the caller tells what went wrong); the prompt answered on return.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpVerb = request.verb.c_str();
        info.lpFile = request.file.c_str();
        info.lpParameters = request.parameters.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) {
            error = lastError(); // ERROR_CANCELLED: the person said no
            return nullptr;
        }
        if (info.hProcess == nullptr) {
            error = ERROR_GEN_FAILURE;
            return nullptr;
        }
        error = 0;
        return std::make_unique<Win32Process>(info.hProcess);
    }

    std::vector<std::string> commandLineArguments(int argc, char** argv) override
    {
        int count = 0;
        LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
        if (!wide) {
            return std::vector<std::string>(argv, argv + argc);
        }
        std::vector<std::string> args;
        for (int i = 0; i < count; ++i) {
            args.push_back(narrow(wide[i]));
        }
        LocalFree(wide);
        return args;
    }

    bool errorOutputIsTerminal() override
    {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    }

    int errorOutputColumns() override
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
            return 0;
        }
        return info.srWindow.Right - info.srWindow.Left + 1;
    }

    std::unique_ptr<Lease> catchStopSignals() override { return std::make_unique<StopRequestLease>(); }

    int caughtStopSignal() override { return g_caughtSignal; }

    LocalDateTime localNow() override
    {
        SYSTEMTIME st;
        GetLocalTime(&st);
        return fromSystemTime(st);
    }

    SysResult<FileTime> localToFileTime(const LocalDateTime& local) override
    {
        const SYSTEMTIME localTime = toSystemTime(local);
        SYSTEMTIME utc;
        FILETIME ft;
        if (!TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &utc) || !SystemTimeToFileTime(&utc, &ft)) {
            return {{}, lastError()};
        }
        // A date that does not exist (30 February) must not roll over into
        // the next month: it is no date at all.
        const FileTime result = fromFiletime(ft);
        const LocalDateTime back = fileTimeToLocal(result);
        if (back.year != local.year || back.month != local.month || back.day != local.day) {
            return {{}, errInvalid()};
        }
        return {result, 0};
    }

    LocalDateTime fileTimeToLocal(FileTime time) override
    {
        const FILETIME ft = toFiletime(time);
        SYSTEMTIME utc, local;
        if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
            return {};
        }
        return fromSystemTime(local);
    }

    bool isElevated() override
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return false;
        }
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        const bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
        CloseHandle(token);
        return ok && elevation.TokenIsElevated != 0;
    }

    SysResult<Path> userConfigFolder() override
    {
        std::wstring folder(MAX_PATH, L'\0');
        DWORD length = GetEnvironmentVariableW(L"APPDATA", folder.data(), static_cast<DWORD>(folder.size()));
        if (length > folder.size()) {
            folder.resize(length);
            length = GetEnvironmentVariableW(L"APPDATA", folder.data(), static_cast<DWORD>(folder.size()));
        }
        if (length > 0 && length < folder.size()) {
            folder.resize(length);
            return {Path(folder), 0};
        }
        // Without the variable: the shell's own record of the folder.
        folder.assign(MAX_PATH, L'\0');
        const HRESULT result = SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder.data());
        if (FAILED(result)) {
            return {{}, errNotFound()};
        }
        folder.resize(wcslen(folder.c_str()));
        return {Path(folder), 0};
    }

    std::string hostName() override
    {
        wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
        return GetComputerNameW(name, &length) ? narrow(std::wstring(name, length)) : std::string();
    }

    std::string userName() override
    {
        wchar_t name[257] = {}; // UNLEN + 1
        DWORD length = 257;
        // The length counts the terminating null.
        return GetUserNameW(name, &length) && length > 0 ? narrow(std::wstring(name, length - 1)) : std::string();
    }

    std::string systemName() override
    {
        const OsVersion version = osVersion();
        return "Windows " + std::to_string(version.major) + "." + std::to_string(version.minor);
    }

    bool settingsBesideWritableProgram() override { return true; }

    bool isInstalledProgramFolder(const Path& folder) override
    {
        auto lower = [](std::wstring text) {
            std::replace(text.begin(), text.end(), L'/', L'\\');
            std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
            return text;
        };
        const std::wstring inside = lower(folder.lexically_normal().wstring()) + L"\\";
        for (const int which : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
            std::wstring programs(MAX_PATH, L'\0');
            if (FAILED(SHGetFolderPathW(nullptr, which, nullptr, SHGFP_TYPE_CURRENT, programs.data()))) {
                continue;
            }
            programs.resize(wcslen(programs.c_str()));
            if (!programs.empty() && inside.rfind(lower(programs) + L"\\", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    bool desktopAlwaysPresent() override { return true; }

    OsVersion osVersion() override
    {
        // GetVersionEx reports an old version to a program without a
        // manifest; RtlGetVersion tells the truth.
        OSVERSIONINFOEXW info{};
        info.dwOSVersionInfoSize = sizeof info;
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const auto rtlGetVersion =
            ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
        if (!rtlGetVersion || rtlGetVersion(&info) != 0) {
            return {};
        }
        return {info.dwPlatformId == VER_PLATFORM_WIN32_NT, info.dwMajorVersion, info.dwMinorVersion,
                info.wProductType == VER_NT_WORKSTATION};
    }

    SysResult<DeviceUse> deviceUse(const Path& device) override
    {
        DeviceUse use;
        // Windows lets a volume be opened for writing while mounted; what
        // holds it for itself shows as an exclusive open that fails.
        const HANDLE h =
            CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
                return {{}, lastError()};
            }
            use.busy = true;
        } else {
            CloseHandle(h);
        }
        return {use, 0};
    }

    SysResult<bool> onReadOnlyFileSystem(const Path& path) override
    {
        DWORD flags = 0;
        const auto name = fileSystemName(path, &flags);
        if (!name.ok()) {
            return {false, name.error};
        }
        return {(flags & FILE_READ_ONLY_VOLUME) != 0, 0};
    }

    SysResult<Path> mountRoot(const Path& path) override
    {
        const std::wstring root = volumeRoot(path);
        if (root.empty()) {
            return {{}, lastError()};
        }
        return {userPath(root), 0};
    }

    SysResult<bool> overwritesInPlace(const Path& path) override
    {
        const auto name = fileSystemName(path);
        if (!name.ok()) {
            return {false, name.error};
        }
        return {_wcsicmp(name.value.c_str(), L"ReFS") != 0, 0};
    }

    SysResult<std::string> readFileStart(const Path& path, std::size_t maxBytes) override
    {
        const auto attrs = readAttributes(path);
        if (!attrs.ok()) {
            return {{}, attrs.error};
        }
        if ((attrs.value & (attrLink | attrDirectory | attrDevice)) != 0 || isDevicePath(path)) {
            return {{}, errInvalid()};
        }
        Handle h(CreateFileW(sysPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h.valid()) {
            return {{}, lastError()};
        }
        std::string out(maxBytes, '\0');
        std::size_t done = 0;
        while (done < maxBytes) {
            DWORD got = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(maxBytes - done, 1u << 20));
            if (!ReadFile(h.get(), out.data() + done, chunk, &got, nullptr)) {
                return {{}, lastError()};
            }
            if (got == 0) {
                break;
            }
            done += got;
        }
        out.resize(done);
        return {out, 0};
    }

    SysResult<std::uint64_t> metadataReserve(const Path&) override { return {0, errNotSupported()}; }

    SysError setMetadataReserve(const Path&, std::uint64_t) override { return errNotSupported(); }

    std::unique_ptr<Lease> lockFreeSpaceRuns(const Path& folder, SysError& error) override
    {
        // One mutex per volume, named by its serial number in the global
        // namespace, so that runs of every user and every session meet there;
        // one a process held when it died is "abandoned" and ours to take.
        error = 0;
        const std::wstring root = volumeRoot(folder);
        DWORD serial = 0;
        if (root.empty() || !GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
            error = lastError();
            return nullptr;
        }
        if (MutexLease::isHeld(serial)) {
            error = errInUse();
            return nullptr;
        }
        const std::wstring name = L"Global\\TarvolinFreeSpace-" + std::to_wstring(serial);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        if (mutex == nullptr) {
            error = lastError();
            return nullptr;
        }
        const DWORD waited = WaitForSingleObject(mutex, 0);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(mutex);
            error = errInUse();
            return nullptr;
        }
        return std::make_unique<MutexLease>(mutex, serial);
    }

  private:
    /// Starts argv as one command line (no shell); the process handle, or
    /// nullptr with error set.
    static HANDLE start(const std::vector<std::string>& argv, SysError& error)
    {
        if (argv.empty() || argv.front().empty()) {
            error = errInvalid();
            return nullptr;
        }
        std::wstring commandLine;
        for (const std::string& arg : argv) {
            if (!commandLine.empty()) {
                commandLine += L' ';
            }
            commandLine += quoteArgument(widen(arg));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info)) {
            error = lastError();
            return nullptr;
        }
        CloseHandle(info.hThread);
        error = 0;
        return info.hProcess;
    }
};

} // namespace

namespace win32
{

ShellRequest elevationRequest(const std::vector<std::string>& argv)
{
    ShellRequest request{L"runas", argv.empty() ? std::wstring() : widen(argv.front()), {}};
    // The shell takes the program's path with the system's separators (Qt
    // gives "C:/..." for the running program).
    std::replace(request.file.begin(), request.file.end(), L'/', L'\\');
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (!request.parameters.empty()) {
            request.parameters += L' ';
        }
        request.parameters += quoteArgument(widen(argv[i]));
    }
    return request;
}

} // namespace win32

Platform& native()
{
    static Win32Platform platform;
    return platform;
}

} // namespace platform
