#pragma once
// The hand-over channel of the POSIX backend (Processes::claimHandOver,
// Processes::handOver): a listening socket in the abstract namespace,
// named after the channel and the user, which vanishes with its process.
// Both ends check the other's user (SO_PEERCRED).

#include "platform/Platform.h"

namespace platform::posix
{

std::unique_ptr<Lease> claimHandOver(const std::string& name, Processes::HandOverReceiver receive, SysError& error);
SysError handOver(const std::string& name, const std::vector<std::string>& items);

} // namespace platform::posix
