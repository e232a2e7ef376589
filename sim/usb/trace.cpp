#include "trace.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "usbmon_packet.h"

namespace mvsim {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

void Trace::PcapCloser::operator()(pcap* dead) const { pcap_close(dead); }

void Trace::DumperCloser::operator()(pcap_dumper* dumper) const { pcap_dump_close(dumper); }

Trace::Trace() = default;
Trace::~Trace() = default;

void Trace::start(const std::string& path, std::size_t dataCap)
{
    dataCap = std::min(dataCap, MaxDataCap);
    std::unique_ptr<pcap, PcapCloser> dead(
        pcap_open_dead(DLT_USB_LINUX_MMAPPED, static_cast<int>(UsbmonHeaderSize + dataCap)));
    if (!dead)
        throw std::runtime_error("cannot create trace file " + path + ": out of memory");
    // Opened here, not by pcap_dump_open(), which would take "-" for standard output.
    std::unique_ptr<std::FILE, FileCloser> opened(std::fopen(path.c_str(), "wb"));
    if (!opened)
        throw std::runtime_error("cannot create trace file " + path + ": " + std::strerror(errno));
    std::unique_ptr<pcap_dumper, DumperCloser> file(pcap_dump_fopen(dead.get(), opened.get()));
    if (!file)
        throw std::runtime_error("cannot create trace file " + path + ": " + pcap_geterr(dead.get()));
    opened.release(); // the dumper closes it
    std::scoped_lock lock(mutex_);
    file_ = std::move(file);
    dead_ = std::move(dead);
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
    const auto usec = event.timeNs ? static_cast<int64_t>(*event.timeNs / 1000)
                                   : std::chrono::duration_cast<std::chrono::microseconds>(now).count();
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
    packet.xferFlags = event.flags;
    if (event.setup)
        std::memcpy(packet.setup, event.setup->data(), 8);

    record_.resize(UsbmonHeaderSize + captured);
    std::memcpy(record_.data(), &packet, sizeof packet);
    std::copy_n(event.data.begin(), captured, record_.begin() + UsbmonHeaderSize);
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(packet.tsSec);
    header.ts.tv_usec = packet.tsUsec;
    header.caplen = static_cast<bpf_u_int32>(record_.size());
    header.len = static_cast<bpf_u_int32>(UsbmonHeaderSize + event.data.size());
    pcap_dump(reinterpret_cast<u_char*>(file_.get()), &header, record_.data());
    pcap_dump_flush(file_.get());
}

} // namespace mvsim
