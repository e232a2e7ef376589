#include "fx3device.h"

#include <cstring>

#include <boost/numeric/conversion/cast.hpp>

#include "error.h"

namespace {

constexpr std::size_t MaxBlockLength = 0xFFFFFF;

void storeLittleEndian(uint8_t* target, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        target[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The eight header bytes: control word (length, bit 30 unless flag, bit 31 for
// a write) and address, both little-endian.
void checkBlockLength(std::size_t length)
{
    if (length > MaxBlockLength)
        MV_RAISE("Packet size too large.");
}

void fillHeader(uint8_t* header, uint32_t address, std::size_t length, bool read, bool flag)
{
    checkBlockLength(length);
    storeLittleEndian(header + 4, address);
    uint32_t control = static_cast<uint32_t>(length);
    if (!read)
        control |= 0x80000000u;
    if (!flag)
        control |= 0x40000000u;
    storeLittleEndian(header, control);
}

// Length rounded up to a whole number of packets.
std::size_t filledOut(std::size_t length, std::size_t packetSize)
{
    const std::size_t rest = length % packetSize;
    return rest == 0 ? length : length + packetSize - rest;
}

} // namespace

Fx3Device::Fx3Device(std::shared_ptr<UsbDevice> device) : usbDevice(std::move(device)) {}

void Fx3Device::refuseUnfinished() const
{
    if (configurationUnfinished)
        MV_RAISE("FPGA configuration did not finish (its Done request failed): configure the FPGA again or "
                 "reopen the board.");
}

void Fx3Device::readBlock(uint32_t address, void* destination, std::size_t length, int flags)
{
    Lock lock(mutex);
    checkBlockLength(length); // refused before anything is sent
    refuseUnfinished();
    // A late answer would otherwise be taken as this read's data: clearing the
    // IN endpoint's halt resets it and empties its buffer.
    if (answerMayBeStale) {
        usbDevice->resetEndPoint(true, inEndpoint);
        answerMayBeStale = false;
    }
    try {
        readBlockNow(address, destination, length, flags);
    } catch (const mv::UsbError& failure) {
        answerMayBeStale = failure.code() != LIBUSB_ERROR_NO_DEVICE; // a gone board sends nothing more
        throw;
    } catch (...) {
        answerMayBeStale = true;
        throw;
    }
}

void Fx3Device::readBlockNow(uint32_t address, void* destination, std::size_t length, int flags)
{
    if (buffer.size() < packetSize)
        buffer.resize(packetSize);
    fillHeader(buffer.data(), address, length, true, (flags & 1) != 0);
    const int header = boost::numeric_cast<int>(packetSize);

    if (length % packetSize == 0) {
        // Whole packets land straight in the caller's memory.
        usbDevice->bulkExchange(outEndpoint, buffer.data(), header, inEndpoint, destination,
                                boost::numeric_cast<int>(length));
        return;
    }
    // The answer is asked for while the header is on its way, and fills
    // buffer from its start: the header goes out from a copy of its bytes.
    const std::size_t total = filledOut(length, packetSize);
    requestPacket.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(packetSize));
    if (buffer.size() < total)
        buffer.resize(total);
    usbDevice->bulkExchange(outEndpoint, requestPacket.data(), header, inEndpoint, buffer.data(),
                            boost::numeric_cast<int>(total));
    std::memcpy(destination, buffer.data(), length);
}

void Fx3Device::writeBlock(uint32_t address, const void* source, std::size_t length, int flags)
{
    Lock lock(mutex);
    // Checked before the buffer grows, so an oversized request allocates nothing.
    checkBlockLength(length);
    refuseUnfinished();
    const std::size_t total = packetSize + filledOut(length, packetSize);
    if (buffer.size() < total)
        buffer.resize(total);
    fillHeader(buffer.data(), address, length, false, (flags & 1) != 0);
    if (length != 0)
        std::memcpy(buffer.data() + packetSize, source, length);
    // Header, data and fill go out in one transfer.
    usbDevice->bulk(false, outEndpoint, buffer.data(), boost::numeric_cast<int>(total));
}

uint32_t Fx3Device::readRegister(uint32_t address)
{
    Lock lock(mutex);
    uint8_t bytes[4];
    readBlock(address, bytes, sizeof bytes, 0);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void Fx3Device::writeRegister(uint32_t address, uint32_t value)
{
    Lock lock(mutex);
    uint8_t bytes[4];
    storeLittleEndian(bytes, value);
    writeBlock(address, bytes, sizeof bytes, 0);
}
