#include "link_block.h"

namespace mvtool {

uint32_t captureBlockFor(int speedMbps)
{
    if (speedMbps >= 5000)
        return 4u << 20; // SuperSpeed, about 380 MB/s: 11 ms
    if (speedMbps >= 480)
        return 512u << 10; // High-Speed, about 40 MB/s: 13 ms
    if (speedMbps > 0)
        return 64u << 10; // Full-Speed and below
    return 1u << 20; // a link of unknown speed
}

} // namespace mvtool
