// LibUsb10Device's transfers allocate nothing on the C++ heap once running:
// this program counts operator new on the calling thread (libusb and the
// virtual board, C code or other threads, are not in the count).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "libusb10.h"
#include "virtual_board_test.h"

namespace {

thread_local uint64_t allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* pointer = std::malloc(size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

namespace mvsim::test {
namespace {

class TransferHeap : public VirtualBoardTest {
protected:
    void TearDown() override
    {
        device.reset();
        UsbDevice::deInit();
        VirtualBoardTest::TearDown();
    }

    UsbDevice& openBoard()
    {
        addBoard();
        UsbDevice::init();
        auto devices = UsbDevice::enumerate();
        EXPECT_EQ(devices.size(), 1u);
        device = devices.at(0);
        device->open();
        return *device;
    }

    std::shared_ptr<UsbDevice> device;
};

// The header packet of a block read or write of length bytes at address 0.
std::vector<uint8_t> header(uint32_t length, bool write, std::size_t total)
{
    std::vector<uint8_t> packet(total, 0);
    const uint32_t control = length | 0x40000000u | (write ? 0x80000000u : 0);
    for (int i = 0; i < 4; ++i)
        packet[static_cast<std::size_t>(i)] = static_cast<uint8_t>(control >> (8 * i));
    return packet;
}

TEST_F(TransferHeap, SteadyBulkAndControlTransfersAllocateNothing)
{
    UsbDevice& board = openBoard();
    std::vector<uint8_t> write = header(8192, true, 2 * 8192), read = header(8192, false, 8192), data(8192);
    uint8_t version[4] = {};
    const auto transfers = [&] {
        board.bulk(false, 2, write.data(), static_cast<int>(write.size()));
        board.bulk(false, 2, read.data(), static_cast<int>(read.size()));
        board.bulk(true, 6, data.data(), static_cast<int>(data.size()));
        board.vendor(true, 2, 4, 0, version, sizeof version); // the firmware version
    };
    transfers();
    const uint64_t before = allocations;
    for (int round = 0; round < 10; ++round)
        transfers();
    EXPECT_EQ(allocations - before, 0u);
}

} // namespace
} // namespace mvsim::test
