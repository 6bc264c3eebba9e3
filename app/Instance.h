#pragma once
// One window for the items of many starts: the first copy of the desktop
// program holds the hand-over channel, and a copy started later with items
// (a file manager starts one per selected item) hands them to it and ends.

#include "support/platform/Platform.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

/// The channel's name.
inline constexpr const char* kQueueChannel = "queue";

/// How a copy of the program goes on after startInstance.
struct TInstanceStart
{
    /// Held while this copy's window is open: later copies hand it their items.
    std::unique_ptr<platform::Lease> channel;
    /// The items went to the copy that holds the channel: end without a window.
    bool handedOver = false;
};

/// Claims the channel for this copy (receive then gets what later copies
/// hand over, as absolute paths, on the channel's thread), or hands items,
/// made absolute here, to the copy that holds it. Where neither works (no
/// channel on this system, a holder that does not answer), this copy opens
/// a window of its own.
TInstanceStart startInstance(platform::Processes& processes, const std::vector<std::filesystem::path>& items,
                             std::function<void(std::vector<std::filesystem::path>)> receive);
