#pragma once
// What one copy of the program sends another over the hand-over channel
// (Processes::handOver): the item count, then each item as its length and
// its bytes, lengths as 4 bytes least significant first. The holder answers
// one byte, kHandOverTaken, once the items are taken; a message cut short,
// malformed or beyond the limits below is dropped unanswered.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::handover
{

inline constexpr char kTaken = 'Y';
/// At most this many items, each at most kMaxItemBytes long, in one message.
inline constexpr std::size_t kMaxItems = 1'000'000;
inline constexpr std::size_t kMaxItemBytes = 64 * 1024;
/// Seconds a peer may keep the other waiting for its part of a hand-over.
inline constexpr int kPeerTimeoutSeconds = 10;

std::string encode(const std::vector<std::string>& items);

/// Reads one message through readExactly (which fills the whole buffer or
/// returns false); nullopt when it is cut short or breaks the limits.
std::optional<std::vector<std::string>>
decode(const std::function<bool(void* buffer, std::size_t length)>& readExactly);

} // namespace platform::handover
