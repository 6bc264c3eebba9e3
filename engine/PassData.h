#pragma once
// What each method writes: how many passes it runs and the data of each.
// Pure, but for the process-wide generator that the random passes draw from.

#include "Shredder.h"
#include "support/platform/Platform.h"

#include <cstddef>
#include <cstdint>

namespace engine
{

/// The passes of method: its fixed count, or intPasses for zeros, ones and
/// pseudorandom data; 0 outside the seven methods.
std::int32_t passCount(TShredMethod method, std::int32_t intPasses);

/// Fills block with the data of pass passNumber of method. block holds the
/// first block.size() bytes of a buffer of `drawn` bytes: a random pass moves
/// the generator on by `drawn` draws, so what follows does not depend on how
/// much of the buffer an item needed. now is the local time the RCMP method
/// stamps into its third pass.
void fillPassData(TShredMethod method, std::int32_t passNumber, TShredBlock& block, std::size_t drawn,
                  const platform::LocalDateTime& now);

} // namespace engine
