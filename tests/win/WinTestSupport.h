#pragma once
// What the Windows tests share: the helper programs beside the test program,
// a second process that holds a file open, and the raw Win32 view of an item
// (attributes and the three times) to compare the engine's work against.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wintest
{

/// The folder of the running test program (the build's tests/win).
inline std::filesystem::path programFolder()
{
    wchar_t buffer[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

/// tarvolin-cli.exe of this build.
inline std::filesystem::path cliProgram()
{
    return programFolder().parent_path().parent_path() / "cli" / "tarvolin-cli.exe";
}

/// Starts a program with a command line, waits for it; its exit status, or -1.
inline int runAndWait(std::wstring commandLine, DWORD timeoutMs = 120000)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return -1;
    }
    CloseHandle(info.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &code);
    } else {
        TerminateProcess(info.hProcess, 1);
    }
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

/// What a program printed (standard output and error together) and its exit
/// status (-1 when it could not be started or did not end in two minutes).
struct Run
{
    int status = -1;
    std::string output;
};

/// Runs tarvolin-cli.exe with the given arguments (each quoted) and waits.
inline Run runCli(const std::vector<std::wstring>& args)
{
    std::wstring commandLine = L"\"" + cliProgram().native() + L"\"";
    for (const std::wstring& arg : args) {
        commandLine += L" \"" + arg + L"\"";
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    Run run;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION info{};
    const bool started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info) != 0;
    CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            run.output.append(buffer, got);
        }
        DWORD code = 0;
        if (WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code)) {
            run.status = static_cast<int>(code);
        }
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

/// Another process that holds a file open with share mode 0 for its lifetime.
class HeldOpenElsewhere
{
  public:
    /// The helper's "I hold it" mark lies in the temporary folder, never
    /// beside the file, where the work under test could remove it.
    explicit HeldOpenElsewhere(const std::filesystem::path& file)
        : m_ready(std::filesystem::temp_directory_path() / (L"tarvolin-held-" + std::to_wstring(GetCurrentProcessId()) +
                                                            L"-" + std::to_wstring(GetTickCount64())))
    {
        std::wstring commandLine = L"\"" + (programFolder() / "WinHelper.exe").native() + L"\" hold \"" +
                                   file.native() + L"\" \"" + m_ready.native() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &m_process)) {
            return;
        }
        CloseHandle(m_process.hThread);
        for (int i = 0; i < 300 && !std::filesystem::exists(m_ready); ++i) {
            if (WaitForSingleObject(m_process.hProcess, 100) == WAIT_OBJECT_0) {
                break; // it ended without holding the file
            }
        }
        m_holding = std::filesystem::exists(m_ready);
    }
    ~HeldOpenElsewhere()
    {
        if (m_process.hProcess) {
            DeleteFileW(m_ready.c_str());
            if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) {
                TerminateProcess(m_process.hProcess, 1);
            }
            CloseHandle(m_process.hProcess);
        }
    }
    HeldOpenElsewhere(const HeldOpenElsewhere&) = delete;
    HeldOpenElsewhere& operator=(const HeldOpenElsewhere&) = delete;
    bool holding() const { return m_holding; }

  private:
    std::filesystem::path m_ready;
    PROCESS_INFORMATION m_process{};
    bool m_holding = false;
};

/// The three times of an item, as the system keeps them.
struct Times
{
    FILETIME creation{}, access{}, write{};
};

/// A FILETIME as one number of 100 ns ticks, for comparisons.
inline std::uint64_t ticks(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline bool readTimes(const std::filesystem::path& path, Times& times)
{
    const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = GetFileTime(h, &times.creation, &times.access, &times.write) != 0;
    CloseHandle(h);
    return ok;
}

inline bool writeTimes(const std::filesystem::path& path, const Times& times)
{
    const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = SetFileTime(h, &times.creation, &times.access, &times.write) != 0;
    CloseHandle(h);
    return ok;
}

/// A FILETIME from a UTC calendar date.
inline FILETIME utcTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return ft;
}

/// A drive letter that names no drive ("Q:"), or an empty path when all exist.
inline std::filesystem::path missingDrive()
{
    const DWORD mask = GetLogicalDrives();
    for (int i = 25; i >= 3; --i) {
        if ((mask & (1u << i)) == 0) {
            return std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":";
        }
    }
    return {};
}

} // namespace wintest
