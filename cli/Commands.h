#pragma once
// How a subcommand plugs into tarvolin-cli.
//
// A subcommand registers itself on the CLI11 application and hands main an
// action through setCommandAction; main runs that action after the whole
// command line has been parsed, so a usage error never starts any work.

#include "support/platform/Platform.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <utility>

namespace cli
{

/// What main runs once parsing is complete.
struct CommandContext
{
    /// The system the commands work on.
    platform::Platform& os;
    /// Returns the exit status. Empty when no subcommand was given.
    std::function<int()> action;
};

/// Arranges for action to become context.action when sub appears on the
/// command line. Options bound to sub must outlive the action (keep them in a
/// std::shared_ptr captured by the action, or in static storage).
inline void setCommandAction(CLI::App& sub, CommandContext& context, std::function<int()> action)
{
    sub.callback([&context, action = std::move(action)] { context.action = action; });
}

} // namespace cli

/// Registers `methods` and `shred`.
void registerShredCommands(CLI::App& app, cli::CommandContext& context);
/// Registers the volume subcommands (drives, wipe-free, slack, device).
void registerVolumeCommands(CLI::App& app, cli::CommandContext& context);
/// Registers `regkey`.
void registerRegistryCommands(CLI::App& app, cli::CommandContext& context);
