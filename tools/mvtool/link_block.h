// The block a capture reads by default: about 10 ms of the board's link, so
// that the host's pause between two reads costs the link a few per cent at
// most, while a block stays small beside the ring and the first read quick.
#pragma once

#include <cstdint>

namespace mvtool {

// speedMbps as the companion library reports it (0 when unknown).
uint32_t captureBlockFor(int speedMbps);

} // namespace mvtool
