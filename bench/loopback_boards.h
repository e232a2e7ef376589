// Loopback boards behind the Mv functions.  The in-process benchmarks link a
// static copy of the library's sources with UsbDevice::enumerate wrapped
// (ld --wrap, see CMakeLists.txt), so MvEnumerate finds these boards and the
// whole call path above the USB layer is the library's own code.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "loopback_device.h"

namespace mvbench {

// The boards the next MvEnumerate lists, in this order.
std::vector<std::shared_ptr<LoopbackDevice>>& loopbackBoards();

// MvInit, count loopback boards with memorySize bytes each, MvEnumerate and
// MvOpen of every one, whose handles loopbackHandles() then gives in the same
// order.  Raises when a call fails.
void openLoopbackBoards(std::size_t count, std::size_t memorySize);
const std::vector<int>& loopbackHandles();

} // namespace mvbench
