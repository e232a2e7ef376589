// The boards' time on the wall clock keeps its meaning without running
// ahead of the trace: a transfer the host moves faster than the link's rate
// of the time base is stamped when the link would have carried it, so the
// model's calls of a transfer never carry a time after its record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command.h"

namespace {

constexpr std::size_t Written = 8u << 20;

uint32_t le32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The µs from the first bulk OUT submission to the last bulk OUT completion.
uint64_t outSpan(const std::vector<uint8_t>& pcap)
{
    uint64_t first = 0, last = 0;
    for (std::size_t at = 24; at + 16 + 64 <= pcap.size(); at += 16 + le32(pcap.data() + at + 8)) {
        const uint8_t* usb = pcap.data() + at + 16;
        if (usb[9] != 3 || usb[10] != 0x02) // bulk, endpoint 2 OUT
            continue;
        const uint64_t us = uint64_t(le32(pcap.data() + at)) * 1000000 + le32(pcap.data() + at + 4);
        if (usb[8] == 'S' && first == 0)
            first = us;
        if (usb[8] == 'C')
            last = us;
    }
    return last - first;
}

TEST(WallClock, TheTraceKeepsUpWithTheLink)
{
    std::string folder = ::testing::TempDir() + "wall-clock-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    std::ofstream(folder + "/data.bin", std::ios::binary) << std::string(Written, '\x5a');
    const auto run = testsupport::runCommand(std::string(MORVANE_SIM) + " --trace " + folder + "/t.pcap -- " MVTOOL
                                             " -q write 0x0 -i " + folder + "/data.bin 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    std::ifstream in(folder + "/t.pcap", std::ios::binary);
    const std::vector<uint8_t> pcap((std::istreambuf_iterator<char>(in)), {});
    // 8 MiB at 400 MB/s, 2.5 ns a byte: at least 20.97 ms on the link.
    EXPECT_GE(outSpan(pcap), Written * 5 / 2 / 1000);
    std::filesystem::remove_all(folder);
}

} // namespace
