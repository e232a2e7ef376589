// A pcap capture of the URB traffic of the virtual boards, in the format that
// the Linux usbmon driver gives (link type 220, LINKTYPE_USB_LINUX_MMAPPED,
// 64-byte header per record), so that Wireshark and tshark read it as a
// capture of a real bus.  libpcap writes the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct pcap;        // libpcap's pcap_t
struct pcap_dumper; // and pcap_dumper_t

namespace mvsim {

// usbmon's transfer type numbers (not usbfs's).
enum class TransferType : uint8_t { Isochronous = 0, Interrupt = 1, Control = 2, Bulk = 3 };

// One submission ('S') or completion ('C') of one URB.
struct UrbEvent {
    uint64_t id = 0;                          // the same for the S and C of one URB
    char kind = 'S';
    TransferType type = TransferType::Bulk;
    uint8_t endpoint = 0;                     // address, 0x80 set for IN
    uint8_t devnum = 0;
    uint16_t busnum = 0;
    std::optional<std::array<uint8_t, 8>> setup; // control submissions only
    int32_t status = 0;                       // -EINPROGRESS for submissions
    uint32_t length = 0;                      // bytes asked (S) or moved (C)
    // The URB's transfer flags as the kernel keeps them, which a replay needs
    // to send it alike: URB_SHORT_NOT_OK 0x1, URB_ZERO_PACKET 0x40,
    // URB_NO_INTERRUPT 0x80, URB_DIR_IN 0x200.
    uint32_t flags = 0;
    std::span<const uint8_t> data;            // payload carried by this event
    std::optional<uint64_t> timeNs;           // its board's time (Board::traceTimeNs); none: the wall clock now
};

class Trace {
public:
    // Payload bytes kept per record by default; the record keeps the full length.
    static constexpr std::size_t DataCap = 4096;
    // The most a record may keep: with its 64-byte header it fills libpcap's
    // largest snapshot length (262144, dumpcap's default).
    static constexpr std::size_t MaxDataCap = 262144 - 64;

    Trace();
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Starts a new capture file (ending a running one) keeping up to dataCap
    // payload bytes per record (at most MaxDataCap); throws
    // std::runtime_error when the file cannot be created.
    void start(const std::string& path, std::size_t dataCap = DataCap);
    void stop();
    bool active() const;
    // Appends one record when a capture runs; safe from any thread.
    void record(const UrbEvent& event);

private:
    struct PcapCloser {
        void operator()(pcap* dead) const;
    };
    struct DumperCloser {
        void operator()(pcap_dumper* dumper) const;
    };
    mutable std::mutex mutex_;
    std::unique_ptr<pcap, PcapCloser> dead_;         // the link type and snapshot length of the file
    std::unique_ptr<pcap_dumper, DumperCloser> file_;
    std::vector<uint8_t> record_;                     // one record's bytes, kept between records
    std::size_t dataCap_ = DataCap;
};

} // namespace mvsim
