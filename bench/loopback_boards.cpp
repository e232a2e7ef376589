/*
 * Feeds in-memory boards to the library's USB scan and opens them through its public calls.
 * openLoopbackBoards fills the board list before MvEnumerate, because the wrapped scan reads that
 * list at that moment. The handles go into a second list in board order, so the same index picks a
 * board and its handle.
 */
#include "loopback_boards.h"

#include <cstdint>
#include <stdexcept>

#include "morvane.h"
#include "mv_call.h"

// Stand in for UsbDevice::enumerate() and UsbDevice::enumerate(vendorId,
// productId) in the library's static copy: MvEnumerate calls one of them
// (the second where the scan only test-opens the ids asked for).
std::vector<std::shared_ptr<UsbDevice>> enumerateLoopbackBoards() asm("__wrap__ZN9UsbDevice9enumerateEv");
std::vector<std::shared_ptr<UsbDevice>> enumerateLoopbackBoards(uint16_t vendorId, uint16_t productId) asm(
    "__wrap__ZN9UsbDevice9enumerateEtt");

std::vector<std::shared_ptr<UsbDevice>> enumerateLoopbackBoards()
{
    // The copied pointers share ownership of the same devices, so a setting changed through
    // loopbackBoards() reaches the board the library uses.
    const auto& boards = mvbench::loopbackBoards();
    return {boards.begin(), boards.end()};
}

std::vector<std::shared_ptr<UsbDevice>> enumerateLoopbackBoards(uint16_t vendorId, uint16_t productId)
{
    std::vector<std::shared_ptr<UsbDevice>> found;
    for (const auto& board : mvbench::loopbackBoards())
        if (board->vendorId == vendorId && board->productId == productId)
            found.push_back(board);
    return found;
}

namespace mvbench {

namespace {

std::vector<int>& handles()
{
    static std::vector<int> opened;
    return opened;
}

} // namespace

std::vector<std::shared_ptr<LoopbackDevice>>& loopbackBoards()
{
    static std::vector<std::shared_ptr<LoopbackDevice>> boards;
    return boards;
}

const std::vector<int>& loopbackHandles()
{
    return handles();
}

void openLoopbackBoards(std::size_t count, std::size_t memorySize)
{
    // Boards are appended, not replaced: a second call with 8 would leave 16 in the list and fail
    // the count check below.
    for (std::size_t i = 0; i < count; ++i)
        loopbackBoards().push_back(std::make_shared<LoopbackDevice>(memorySize));
    requireOk(MvInit(), "MvInit");
    int found = 0;
    // These ids match the ones LoopbackDevice's constructor sets, which the filtering overload
    // compares.
    requireOk(MvEnumerate(0x04b4, 0x00f1, &found), "MvEnumerate");
    if (found != static_cast<int>(count))
        throw std::runtime_error("MvEnumerate did not list the loopback boards (is enumerate wrapped?)");
    for (std::size_t i = 0; i < count; ++i) {
        int handle = 0;
        requireOk(MvOpen(static_cast<int>(i), &handle), "MvOpen");
        handles().push_back(handle);
    }
}

} // namespace mvbench
