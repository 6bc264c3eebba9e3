#pragma once
// The request with which the Windows backend starts a program with
// administrator rights (Processes::startElevated): ShellExecuteExW with the
// verb "runas", which shows the system's elevation prompt. Apart, so that a
// test can see what is asked of the shell without a prompt.

#include <string>
#include <vector>

namespace platform::win32
{

struct ShellRequest
{
    std::wstring verb;       ///< "runas"
    std::wstring file;       ///< the program, argv[0], with backslashes
    std::wstring parameters; ///< argv[1...], each quoted for CommandLineToArgvW
};

/// The request that starts argv (UTF-8) elevated.
ShellRequest elevationRequest(const std::vector<std::string>& argv);

} // namespace platform::win32
