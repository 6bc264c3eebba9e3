// A second process for the Windows tests (tests/win):
//   WinHelper hold FILE READY  opens FILE sharing nothing, creates READY, and
//                              keeps FILE open until READY is deleted (or a
//                              minute has passed);
//   WinHelper osversion        ends with the GetOSVersion class as its status,
//                              so a test can give it another system version
//                              through Wine's per-program settings;
//   WinHelper version          ends with the version the platform reports:
//                              major * 1000 + minor * 10 + 1 for a workstation.
//   WinHelper args FILE ARG... writes each ARG to FILE as UTF-8, one a line,
//                              so a test sees the arguments a start gave.

#include "support/KVBGeneral.h"

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"osversion") {
        return static_cast<int>(GetOSVersion(platform::current()));
    }
    if (mode == L"version") {
        const platform::OsVersion v = platform::current().osVersion();
        return static_cast<int>(v.major * 1000 + v.minor * 10 + (v.workstation ? 1 : 0));
    }
    if (mode == L"args" && argc >= 3) {
        const HANDLE file =
            CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return 3;
        }
        for (int i = 3; i < argc; ++i) {
            const std::wstring arg = argv[i];
            std::string line(static_cast<std::size_t>(arg.size()) * 4 + 1, '\0');
            const int length = WideCharToMultiByte(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), line.data(),
                                                   static_cast<int>(line.size()), nullptr, nullptr);
            line.resize(static_cast<std::size_t>(length));
            line += '\n';
            DWORD written = 0;
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        }
        CloseHandle(file);
        return 0;
    }
    if (mode == L"hold" && argc == 4) {
        const HANDLE file = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return 3;
        }
        const HANDLE ready =
            CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready == INVALID_HANDLE_VALUE) {
            return 4;
        }
        CloseHandle(ready);
        for (int i = 0; i < 600 && GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES; ++i) {
            Sleep(100);
        }
        CloseHandle(file);
        return 0;
    }
    return 2;
}
