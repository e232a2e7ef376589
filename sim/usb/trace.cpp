#include "trace.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "usbmon_packet.h"

namespace mvsim {
namespace {

constexpr uint32_t LinkTypeUsbLinuxMmapped = 220;

// pcap file header, host byte order (readers detect it from the magic).
struct PcapFileHeader {
    uint32_t magic = 0xa1b2c3d4;
    uint16_t versionMajor = 2, versionMinor = 4;
    int32_t thiszone = 0;
    uint32_t sigfigs = 0;
    uint32_t snaplen = UsbmonHeaderSize + Trace::DataCap;
    uint32_t linktype = LinkTypeUsbLinuxMmapped;
};

struct PcapRecordHeader {
    uint32_t tsSec, tsUsec, inclLen, origLen;
};

} // namespace

Trace::Trace() = default;
Trace::~Trace() = default;

void Trace::start(const std::string& path, std::size_t dataCap)
{
    dataCap = std::min(dataCap, MaxDataCap);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        throw std::runtime_error("cannot create trace file " + path);
    PcapFileHeader header;
    header.snaplen = static_cast<uint32_t>(UsbmonHeaderSize + dataCap);
    std::fwrite(&header, sizeof header, 1, file.get());
    std::scoped_lock lock(mutex_);
    file_ = std::move(file);
    dataCap_ = dataCap;
}

void Trace::stop()
{
    std::scoped_lock lock(mutex_);
    file_.reset();
}

bool Trace::active() const
{
    std::scoped_lock lock(mutex_);
    return file_ != nullptr;
}

void Trace::record(const UrbEvent& event)
{
    std::scoped_lock lock(mutex_);
    if (!file_)
        return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    const std::size_t captured = std::min(event.data.size(), dataCap_);

    UsbmonPacket packet{};
    packet.id = event.id;
    packet.type = static_cast<uint8_t>(event.kind);
    packet.xferType = static_cast<uint8_t>(event.type);
    packet.epnum = event.endpoint;
    packet.devnum = event.devnum;
    packet.busnum = event.busnum;
    packet.flagSetup = event.setup ? 0 : '-';
    // usbmon marks records without payload: '<' an IN submission, '>' an OUT completion.
    packet.flagData = !event.data.empty() ? 0 : (event.endpoint & 0x80) ? '<' : '>';
    packet.tsSec = usec / 1000000;
    packet.tsUsec = static_cast<int32_t>(usec % 1000000);
    packet.status = event.status;
    packet.length = event.length;
    packet.lenCap = static_cast<uint32_t>(captured);
    if (event.setup)
        std::memcpy(packet.setup, event.setup->data(), 8);

    const PcapRecordHeader record{static_cast<uint32_t>(packet.tsSec), static_cast<uint32_t>(packet.tsUsec),
                                  static_cast<uint32_t>(UsbmonHeaderSize + captured),
                                  static_cast<uint32_t>(UsbmonHeaderSize + event.data.size())};
    std::fwrite(&record, sizeof record, 1, file_.get());
    std::fwrite(&packet, sizeof packet, 1, file_.get());
    if (captured)
        std::fwrite(event.data.data(), 1, captured, file_.get());
    std::fflush(file_.get());
}

} // namespace mvsim
