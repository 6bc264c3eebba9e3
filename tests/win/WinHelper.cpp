// A second process for the Windows tests (tests/win):
//   WinHelper hold FILE READY  opens FILE sharing nothing, creates READY, and
//                              keeps FILE open until READY is deleted (or a
//                              minute has passed);
//   WinHelper osversion        ends with the GetOSVersion class as its status,
//                              so a test can give it another system version
//                              through Wine's per-program settings;
//   WinHelper version          ends with the version the platform reports:
//                              major * 1000 + minor * 10 + 1 for a workstation.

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
