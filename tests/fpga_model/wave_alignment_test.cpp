// morvane-sim --wave: the example design's waveform runs on the pcap trace's
// clock, so a register write's URB and the bus cycle that carries its word
// meet at the same time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command.h"

namespace {

constexpr uint32_t Written = 0x00C0FFEE;

std::vector<uint8_t> contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t le32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The time (ns since 1970) of the submission of the bulk OUT URB whose
// header packet asks to write 4 bytes at address 4.
std::optional<uint64_t> writeSubmitted(const std::vector<uint8_t>& pcap)
{
    for (std::size_t at = 24; at + 16 <= pcap.size();) {
        const uint8_t* record = pcap.data() + at;
        const uint32_t kept = le32(record + 8);
        const uint8_t* usb = record + 16;
        at += 16 + kept;
        if (kept < 64 + 8 || usb[8] != 'S' || usb[9] != 3 || usb[10] != 0x02)
            continue;
        const uint8_t* header = usb + 64;
        if ((le32(header) & 0x80ffffff) == 0x80000004 && le32(header + 4) == 4)
            return uint64_t(le32(record)) * 1000000000 + uint64_t(le32(record + 4)) * 1000;
    }
    return std::nullopt;
}

// The time (ns since 1970) of the last bulk OUT URB's completion.
std::optional<uint64_t> lastWriteCompleted(const std::vector<uint8_t>& pcap)
{
    std::optional<uint64_t> last;
    for (std::size_t at = 24; at + 16 + 64 <= pcap.size(); at += 16 + le32(pcap.data() + at + 8)) {
        const uint8_t* usb = pcap.data() + at + 16;
        if (usb[8] == 'C' && usb[9] == 3 && usb[10] == 0x02)
            last = uint64_t(le32(pcap.data() + at)) * 1000000000 + uint64_t(le32(pcap.data() + at + 4)) * 1000;
    }
    return last;
}

// The time stamps of every record, in µs.
std::vector<uint64_t> recordTimes(const std::vector<uint8_t>& pcap)
{
    std::vector<uint64_t> times;
    for (std::size_t at = 24; at + 16 <= pcap.size(); at += 16 + le32(pcap.data() + at + 8))
        times.push_back(uint64_t(le32(pcap.data() + at)) * 1000000 + le32(pcap.data() + at + 4));
    return times;
}

// The wave's time at which the top's s_axi_wdata first carries value.
std::optional<uint64_t> busCarries(const std::string& vcd, uint32_t value)
{
    std::istringstream lines(vcd);
    std::string line, id;
    uint64_t now = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$var" && id.empty()) {
            std::string kind, width, code, name;
            words >> kind >> width >> code >> name;
            if (name == "s_axi_wdata")
                id = code;
        } else if (first.starts_with("#")) {
            now = std::stoull(first.substr(1));
        } else if (first.starts_with("b") && !id.empty()) {
            std::string code;
            words >> code;
            if (code == id && std::stoul(first.substr(1), nullptr, 2) == value)
                return now;
        }
    }
    return std::nullopt;
}

TEST(Wave, RegisterWriteMeetsItsUrbOnTheTracesClock)
{
    const std::string trace = ::testing::TempDir() + "wave-test.pcap";
    const std::string wave = ::testing::TempDir() + "wave-test.vcd";
    const auto run = testsupport::runCommand(std::string(MORVANE_SIM) + " --trace " + trace + " --wave " + wave +
                                             " --fpga-model " RTL_MODEL " -- " REGISTER_ACCESS " write 0x4 " +
                                             std::to_string(Written) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto submitted = writeSubmitted(contentOf(trace));
    const auto vcd = contentOf(wave);
    const auto carried = busCarries(std::string(vcd.begin(), vcd.end()), Written);
    ASSERT_TRUE(submitted && carried);
    // The board takes the URB microseconds after its submission is traced,
    // and the bus cycle follows: within 1 ms, after the trace's record.
    EXPECT_GE(*carried + 1000, *submitted); // the trace keeps microseconds
    EXPECT_LT(*carried - *submitted, 1000000u) << *carried << " vs " << *submitted;
}

// In traffic time neither the host's pauses nor the machine's load reach the
// design: two runs of one program give the same wave and the same trace time
// stamps, and the wave still meets the trace.
TEST(Wave, TrafficTimeGivesTheSameWaveAndTraceEveryRun)
{
    std::string folder = ::testing::TempDir() + "traffic-time-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    std::vector<std::vector<uint8_t>> waves, traces;
    for (const char* pause : {"0", "0.2"}) {
        const std::string run = folder + "/" + std::to_string(waves.size());
        const auto outcome = testsupport::runCommand(
            std::string(MORVANE_SIM) + " --time traffic --trace " + run + ".pcap --wave " + run + ".vcd --fpga-model " +
            RTL_MODEL + " -- sh -c '" REGISTER_ACCESS " write 0x4 " + std::to_string(Written) + " && sleep " + pause +
            " && " REGISTER_ACCESS " read 0x4' 2>&1");
        ASSERT_EQ(outcome.status, 0) << outcome.out;
        waves.push_back(contentOf(run + ".vcd"));
        traces.push_back(contentOf(run + ".pcap"));
    }
    EXPECT_FALSE(waves[0].empty());
    EXPECT_TRUE(waves[0] == waves[1]) << "the waves differ";
    EXPECT_GT(recordTimes(traces[0]).size(), 4u);
    EXPECT_EQ(recordTimes(traces[0]), recordTimes(traces[1]));
    const auto submitted = writeSubmitted(traces[0]);
    const auto carried = busCarries(std::string(waves[0].begin(), waves[0].end()), Written);
    ASSERT_TRUE(submitted && carried);
    EXPECT_GE(*carried, *submitted);
    EXPECT_LT(*carried - *submitted, 100000u) << *carried << " vs " << *submitted;
    std::filesystem::remove_all(folder);
}

// On the wall clock a design on a slow clock (100 kHz: about 30 µs an
// AXI4-Lite word) is waited for: its bus cycles never run ahead of the
// trace, so the last word of a block is on the bus before the URB that
// carried it completes.
TEST(Wave, SlowDesignKeepsToTheWallClock)
{
    std::string folder = ::testing::TempDir() + "slow-design-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    constexpr uint32_t Words = 1024, First = 0x5A5A0000;
    {
        std::ofstream data(folder + "/data.bin", std::ios::binary);
        for (uint32_t word = First; word < First + Words; ++word)
            data.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
    const auto run = testsupport::runCommand(std::string(MORVANE_SIM) + " --trace " + folder + "/t.pcap --wave " +
                                             folder + "/w.vcd --fpga-model " RTL_MODEL ":freq=0.1 -- " MVTOOL
                                             " -q write --fixed 0x4 -i " + folder + "/data.bin 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    const auto vcd = contentOf(folder + "/w.vcd");
    const auto carried = busCarries(std::string(vcd.begin(), vcd.end()), First + Words - 1);
    const auto completed = lastWriteCompleted(contentOf(folder + "/t.pcap"));
    ASSERT_TRUE(carried && completed);
    EXPECT_LE(*carried, *completed + 1000) << "the wave runs " << (*carried - *completed) / 1000
                                           << " us ahead of the trace"; // the trace keeps microseconds
    std::filesystem::remove_all(folder);
}

// The RTL board writes its wave; the built-in memory beside it has none to write.
TEST(Wave, MixedBoardsWaveOnlyTheirModels)
{
    std::string folder = ::testing::TempDir() + "mixed-waves-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const auto run = testsupport::runCommand(std::string(MORVANE_SIM) + " --boards 2 --fpga-model board=1:" RTL_MODEL
                                             " --wave " + folder + "/w.vcd -- " REGISTER_ACCESS " read 0x0 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"w-1.vcd"});
    std::filesystem::remove_all(folder);
}

TEST(Wave, ModelWithoutWavesStopsTheLauncher)
{
    const auto run = testsupport::runCommand(std::string(MORVANE_SIM) + " --wave x.vcd -- true 2>&1");
    EXPECT_EQ(run.status, 125) << run.out;
    EXPECT_NE(run.out.find("writes no waveforms"), std::string::npos) << run.out;
}

} // namespace
