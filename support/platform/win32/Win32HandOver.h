#pragma once
// The hand-over channel of the Windows backend (Processes::claimHandOver,
// Processes::handOver): a named pipe for local clients, named after the
// channel, the logon session and the user, whose first instance the holder
// keeps for as long as it holds the channel.

#include "../Platform.h"

namespace platform::win32
{

std::unique_ptr<Lease> claimHandOver(const std::string& name, Processes::HandOverReceiver receive, SysError& error);
SysError handOver(const std::string& name, const std::vector<std::string>& items);

} // namespace platform::win32
