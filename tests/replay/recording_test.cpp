// A capture as a real bus gives it (link type USB Linux, the kernel's
// enumeration first, a device of another address beside it), written with
// libpcap and read back as the replay reads it.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recording.h"
#include "script.h"
#include "usbmon_packet.h"

namespace {

using namespace mvsim::replay;

struct Record {
    uint64_t id;
    char type;
    uint8_t devnum;
    uint8_t endpoint;
    std::vector<uint8_t> setup; // empty: none
    int32_t status;
    uint32_t length;
    std::vector<uint8_t> data;
};

class UsbLinuxCapture : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "replay-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string write(const std::vector<Record>& records)
    {
        const std::string path = (folder_ / "bus.pcap").string();
        std::unique_ptr<pcap_t, decltype(&pcap_close)> dead(pcap_open_dead(DLT_USB_LINUX, 65535), pcap_close);
        std::unique_ptr<pcap_dumper_t, decltype(&pcap_dump_close)> dumper(pcap_dump_open(dead.get(), path.c_str()),
                                                                          pcap_dump_close);
        int usec = 0;
        for (const Record& r : records) {
            mvsim::UsbmonPacket h{};
            h.id = r.id;
            h.type = static_cast<uint8_t>(r.type);
            h.xferType = r.setup.empty() ? 3 : 2;
            h.epnum = r.endpoint;
            h.devnum = r.devnum;
            h.busnum = 2;
            h.flagSetup = r.setup.empty() ? '-' : 0;
            h.tsUsec = usec += 100;
            h.status = r.status;
            h.length = r.length;
            h.lenCap = static_cast<uint32_t>(r.data.size());
            std::copy(r.setup.begin(), r.setup.end(), h.setup);
            // USB Linux records end their header after setup.
            std::vector<uint8_t> bytes(mvsim::UsbLinuxHeaderSize);
            std::memcpy(bytes.data(), &h, bytes.size());
            bytes.insert(bytes.end(), r.data.begin(), r.data.end());
            pcap_pkthdr ph{};
            ph.ts.tv_usec = h.tsUsec;
            ph.caplen = ph.len = static_cast<bpf_u_int32>(bytes.size());
            pcap_dump(reinterpret_cast<u_char*>(dumper.get()), &ph, bytes.data());
        }
        return path;
    }

private:
    std::filesystem::path folder_;
};

const std::vector<uint8_t> Device = {18, 1, 0x00, 0x03, 0, 0, 0, 9, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, 1};
const std::vector<uint8_t> Configuration = {9, 2, 9, 0, 0, 1, 0, 0x80, 50};

TEST_F(UsbLinuxCapture, TheEnumerationGivesTheDescriptorsAndIsNotReplayed)
{
    const std::vector<Record> records = {
        {1, 'S', 7, 0x80, {0x80, 6, 0, 1, 0, 0, 18, 0}, -115, 18, {}},
        {1, 'C', 7, 0x80, {}, 0, 18, Device},
        {9, 'S', 3, 0x81, {}, -115, 4, {}}, // another device: a hub's interrupt IN
        {2, 'S', 7, 0x80, {0x80, 6, 0, 2, 0, 0, 9, 0}, -115, 9, {}},
        {2, 'C', 7, 0x80, {}, 0, 9, Configuration},
        {3, 'S', 7, 0x00, {0x00, 9, 1, 0, 0, 0, 0, 0}, -115, 0, {}},
        {3, 'C', 7, 0x00, {}, 0, 0, {}},
        {4, 'S', 7, 0x80, {0xc0, 2, 4, 0, 0, 0, 4, 0}, -115, 4, {}},
        {4, 'C', 7, 0x80, {}, -32, 0, {}},
        {5, 'S', 7, 0x02, {}, -115, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {5, 'C', 7, 0x02, {}, -19, 0, {}},
    };
    const Recording recording = readRecording(write(records));
    EXPECT_EQ(recording.linkType, 189u);
    EXPECT_EQ(recording.frames, records.size());
    ASSERT_EQ(recording.devices.size(), 2u);
    const auto& urbs = recording.devices.at({2, 7});
    const Script script = scriptOf(urbs);
    ASSERT_EQ(script.enumeration.size(), 3u);
    ASSERT_EQ(script.requests.size(), 2u);
    std::vector<uint8_t> descriptors = Device;
    descriptors.insert(descriptors.end(), Configuration.begin(), Configuration.end());
    EXPECT_EQ(script.descriptors, descriptors);

    EXPECT_EQ(script.requests[0].submitFrame, 8u);
    EXPECT_EQ(script.requests[0].completeFrame, 9u);
    EXPECT_EQ(describeRequest(script.requests[0]), "control IN c0 02 0004 0000 0004");
    EXPECT_EQ(describeCompletion(script.requests[0]), "stall (EPIPE)");
    EXPECT_EQ(describeRequest(script.requests[1]), "bulk OUT 0x02 8 bytes");
    EXPECT_EQ(script.requests[1].out, records[9].data);
    EXPECT_EQ(describeCompletion(script.requests[1]), "disconnect (ENODEV)");
    EXPECT_FALSE(recording.devices.at({2, 3}).front().completed());
}

TEST_F(UsbLinuxCapture, AFileOfAnotherKindIsNamed)
{
    const std::string path = write({});
    std::filesystem::resize_file(path, 10);
    EXPECT_THROW(readRecording(path), std::runtime_error);
}

} // namespace
