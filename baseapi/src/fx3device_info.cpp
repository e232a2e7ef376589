// The board's identity records: one vendor request each, decoded from a
// zeroed buffer that belongs to the call.  0xFF marks an unwritten byte.
#include <algorithm>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "error.h"
#include "fx3device.h"
#include "log.h"

namespace {

constexpr unsigned char FirmwareVersionRequest = 2;
constexpr unsigned char SetRecordRequest = 7;
constexpr unsigned char GetRecordRequest = 8;
constexpr uint16_t SerialRecord = 16;
constexpr uint16_t DerivateRecord = 32;
constexpr uint16_t UserIdRecord = 64;
constexpr std::size_t MaxUserIdLength = UserIdRecord - 1;

} // namespace

// The record size doubles as the request value that selects the record. textStart must not exceed
// recordSize, since the search begins there.
std::string Fx3Device::readTextRecord(uint16_t recordSize, std::size_t textStart)
{
    Lock lock(mutex);
    std::vector<uint8_t> record(recordSize, 0);
    usbDevice->vendor(true, GetRecordRequest, recordSize, 0, record.data(), recordSize);
    // Unwritten bytes become terminators, so the text ends at the first 0x00 or 0xFF. With neither
    // present, it runs to the end of the record.
    std::replace(record.begin(), record.end(), uint8_t{0xFF}, uint8_t{0x00});
    const auto begin = record.begin() + static_cast<std::ptrdiff_t>(textStart);
    return std::string(begin, std::find(begin, record.end(), uint8_t{0x00}));
}

void Fx3Device::getFirmwareVersion(int& major, int& minor, int& third)
{
    Lock lock(mutex);
    uint8_t record[4] = {};
    usbDevice->vendor(true, FirmwareVersionRequest, sizeof record, 0, record, sizeof record);
    // Bytes are read as signed, so an unwritten 0xFF gives -1. The record supplies no third number
    // here, hence the constant 0.
    major = static_cast<int8_t>(record[0]);
    minor = static_cast<int8_t>(record[1]);
    third = 0;
}

std::string Fx3Device::getSerialNumber()
{
    return readTextRecord(SerialRecord, 0);
}

int Fx3Device::getDerivateId()
{
    // The id is byte 0 of the record whose text getDerivateInfo reads from byte 1. A negative byte
    // makes numeric_cast throw instead of wrapping to 128 or more.
    Lock lock(mutex);
    std::vector<uint8_t> record(DerivateRecord, 0);
    usbDevice->vendor(true, GetRecordRequest, DerivateRecord, 0, record.data(), DerivateRecord);
    // 0x80 and above (0xFF: unwritten) are no valid id.
    return boost::numeric_cast<uint8_t>(static_cast<int8_t>(record[0]));
}

std::string Fx3Device::getDerivateInfo()
{
    return readTextRecord(DerivateRecord, 1);
}

std::string Fx3Device::getUserId()
{
    return readTextRecord(UserIdRecord, 0);
}

void Fx3Device::setUserId(const std::string& userId)
{
    Lock lock(mutex);
    // 63 bytes leave at least one 0xFF in the 64-byte record, which readTextRecord takes as the
    // end. Longer ids are refused before anything is sent.
    if (userId.size() > MaxUserIdLength) {
        mv::logLine(mv::LogKind::Error, "User id is limited to 63 bytes.");
        MV_RAISE("User id is limited to 63 bytes.");
    }
    // The whole record is sent, so filling with 0xFF leaves nothing of a longer previous id behind
    // the new one.
    std::vector<uint8_t> record(UserIdRecord, 0xFF);
    std::copy(userId.begin(), userId.end(), record.begin());
    usbDevice->vendor(false, SetRecordRequest, UserIdRecord, 0, record.data(), UserIdRecord);
}
