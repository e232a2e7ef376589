#include "recording.h"

#include <pcap/pcap.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "usbmon_packet.h"

namespace mvsim::replay {
namespace {

struct PcapCloser {
    void operator()(pcap_t* pcap) const { pcap_close(pcap); }
};

std::size_t headerSize(int linkType)
{
    if (linkType == DLT_USB_LINUX)
        return UsbLinuxHeaderSize;
    if (linkType == DLT_USB_LINUX_MMAPPED)
        return UsbmonHeaderSize;
    return 0;
}

// Adds one record to the URBs of its device; open maps a URB's id to the
// submission waiting for its completion.
void add(Recording& recording, std::map<std::pair<DeviceAddress, uint64_t>, std::size_t>& open, uint64_t frame,
         const UsbmonPacket& h, const uint8_t* payload, std::size_t captured)
{
    const DeviceAddress address{h.busnum, h.devnum};
    auto& urbs = recording.devices[address];
    const double time = static_cast<double>(h.tsSec) + h.tsUsec / 1e6;
    const auto key = std::make_pair(address, h.id);
    const std::vector<uint8_t> data(payload, payload + captured);
    if (h.type == 'S') {
        RecordedUrb urb;
        urb.submitFrame = frame;
        urb.submitTime = time;
        urb.kind = static_cast<UrbKind>(h.xferType);
        urb.endpoint = h.epnum;
        if (h.flagSetup == 0) {
            urb.setup.emplace();
            std::memcpy(urb.setup->data(), h.setup, 8);
            // A control transfer's direction is its setup packet's.
            urb.endpoint = static_cast<uint8_t>((h.epnum & 0x7f) | (h.setup[0] & 0x80));
        }
        urb.length = h.length;
        if (!urb.isIn()) {
            urb.out = data;
            urb.outLength = h.length;
        }
        open[key] = urbs.size();
        urbs.push_back(std::move(urb));
        return;
    }
    // 'C', or 'E': a submission that failed, completed at once with its error.
    auto it = open.find(key);
    if (it == open.end())
        return; // its submission came before the capture began
    RecordedUrb& urb = urbs[it->second];
    open.erase(it);
    urb.completeFrame = frame;
    urb.completeTime = time;
    urb.status = h.status;
    urb.actual = h.type == 'E' ? 0 : h.length;
    if (urb.isIn())
        urb.in = data;
}

} // namespace

Recording readRecording(const std::string& path)
{
    char error[PCAP_ERRBUF_SIZE] = "";
    std::unique_ptr<pcap_t, PcapCloser> pcap(pcap_open_offline(path.c_str(), error));
    if (!pcap)
        throw std::runtime_error("cannot read the capture " + path + ": " + error);
    Recording recording;
    const int linkType = pcap_datalink(pcap.get());
    const std::size_t skip = headerSize(linkType);
    if (skip == 0)
        throw std::runtime_error(path + " is no USB capture (link type " + std::to_string(linkType) +
                                 "; usbmon captures have 189 or 220)");
    recording.linkType = static_cast<uint32_t>(linkType);
    std::map<std::pair<DeviceAddress, uint64_t>, std::size_t> open;
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    int got = 0;
    while ((got = pcap_next_ex(pcap.get(), &header, &bytes)) == 1) {
        const uint64_t frame = ++recording.frames;
        if (header->caplen < skip)
            throw std::runtime_error(path + ": frame " + std::to_string(frame) + " is cut inside its usbmon header");
        // libpcap gives the header in this machine's byte order, whatever
        // machine captured it; USB Linux has no fields after setup.
        UsbmonPacket h{};
        std::memcpy(&h, bytes, skip);
        const std::size_t captured = std::min<std::size_t>(header->caplen - skip, h.lenCap);
        add(recording, open, frame, h, bytes + skip, captured);
    }
    if (got == PCAP_ERROR)
        throw std::runtime_error(path + ": after frame " + std::to_string(recording.frames) + ": " +
                                 pcap_geterr(pcap.get()));
    return recording;
}

DeviceAddress parseDeviceAddress(const std::string& text)
{
    const auto colon = text.find(':');
    auto number = [&text](const std::string& part, unsigned long max) {
        std::size_t used = 0;
        unsigned long value = 0;
        try {
            value = std::stoul(part, &used, 10);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != part.size() || value > max)
            throw std::invalid_argument("bad device address '" + text + "' (BUS:ADDR, e.g. 1:2)");
        return value;
    };
    if (colon == std::string::npos)
        throw std::invalid_argument("bad device address '" + text + "' (BUS:ADDR, e.g. 1:2)");
    return {static_cast<uint16_t>(number(text.substr(0, colon), 0xffff)),
            static_cast<uint8_t>(number(text.substr(colon + 1), 127))};
}

std::string to_string(const DeviceAddress& address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u:%u", address.bus, address.device);
    return text;
}

} // namespace mvsim::replay
