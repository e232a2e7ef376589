// The bus models of <morvane-sim/fpga_bus.h> from the host: bus_recorder.v
// behind a board records what the AXI4 manager, the AXI4-Stream source and
// the AXI4-Lite manager drove, and the test reads those records back.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <morvane-sim/model_board_test.h>

#include "morvane.h"

namespace {

constexpr uint32_t MemoryBase = 0x10000000, StreamBase = 0x20000000;
// The recorder's registers.
constexpr uint32_t WriteBursts = 0x00, WriteBeats = 0x04, ReadBeats = 0x08, WlastBeat = 0x0C, LastWstrb = 0x10;
constexpr uint32_t AwBurst = 0x14, Longest = 0x18, Packets = 0x1C, PacketBeats = 0x20, LastTkeep = 0x24;
constexpr uint32_t LastTdata = 0x28;
constexpr uint32_t Fixed = 0, Incr = 1;
constexpr int FixedAddress = 1; // MvWriteBlock flags bit 0

class BusModels : public mvsim::ModelBoardTest {
protected:
    void SetUp() override
    {
        ModelBoardTest::SetUp();
        addModelBoard(RECORDER_MODEL);
        ASSERT_EQ(MvInit(), 0);
        int count = 0;
        ASSERT_EQ(MvEnumerate(0x04b4, 0x00f1, &count), 0);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(MvOpen(0, &board), 0);
    }
    void TearDown() override
    {
        MvCleanup();
        ModelBoardTest::TearDown();
    }

    uint32_t record(uint32_t address)
    {
        uint32_t value = 0xdeadbeef;
        EXPECT_EQ(MvReadRegister(board, address, &value), 0) << "record 0x" << std::hex << address;
        return value;
    }

    static std::vector<uint8_t> pattern(std::size_t length)
    {
        std::vector<uint8_t> bytes(length);
        std::iota(bytes.begin(), bytes.end(), uint8_t(7));
        return bytes;
    }

    int board = 0;
};

// Cases print as their names.
template <class Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

struct Burst {
    const char* name;
    uint32_t offset; // from MemoryBase
    std::size_t length;
    int flags;
    uint32_t bursts, lastBeats, longest, lastStrobe, kind;
};

class BurstWrites : public BusModels, public ::testing::WithParamInterface<Burst> {};

// AWLEN, WLAST, WSTRB and AWBURST as the design saw them, and the data back.
TEST_P(BurstWrites, BlockWritesGoAsBurstsTheDesignSees)
{
    const Burst& c = GetParam();
    auto data = pattern(c.length);
    ASSERT_EQ(MvWriteBlock(board, MemoryBase + c.offset, data.data(), int(c.length), c.flags), 0);
    EXPECT_EQ(record(WriteBursts), c.bursts);
    EXPECT_EQ(record(WriteBeats), c.lastBeats);
    EXPECT_EQ(record(WlastBeat), c.lastBeats) << "WLAST on the burst's last beat";
    EXPECT_EQ(record(Longest), c.longest);
    EXPECT_EQ(record(LastWstrb), c.lastStrobe);
    EXPECT_EQ(record(AwBurst), c.kind);
    if (c.flags == FixedAddress)
        return;
    std::vector<uint8_t> back(c.length, 0);
    ASSERT_EQ(MvReadBlock(board, MemoryBase + c.offset, back.data(), int(c.length), 0), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(record(ReadBeats), c.lastBeats);
}

INSTANTIATE_TEST_SUITE_P(
    Memory, BurstWrites,
    ::testing::Values(Burst{"OneWord", 0, 4, 0, 1, 1, 1, 0xF, Incr},
                      Burst{"ShortLastWordStrobesItsBytes", 0, 6, 0, 1, 2, 2, 0x3, Incr},
                      Burst{"FullBurst", 0, 1024, 0, 1, 256, 256, 0xF, Incr},
                      Burst{"OneBeatPastAFullBurst", 0, 1028, 0, 2, 1, 256, 0xF, Incr},
                      Burst{"NoBurstCrossesA4KiBBoundary", 0xFF8, 4104, 0, 5, 256, 256, 0xF, Incr},
                      Burst{"FixedAddressInBurstsOf16", 0x10, 80, FixedAddress, 2, 4, 16, 0xF, Fixed}),
    [](const auto& info) { return std::string(info.param.name); });

struct Packet {
    const char* name;
    std::size_t length;
    uint32_t beats, keep;
};

class StreamPackets : public BusModels, public ::testing::WithParamInterface<Packet> {};

// One write is one packet: TLAST on its last word, TKEEP of that word, in
// however many pieces the write reaches the model.
TEST_P(StreamPackets, EachWriteEndsWithTlastAndItsLastWordsKeep)
{
    const Packet& c = GetParam();
    auto data = pattern(c.length);
    for (uint32_t written = 1; written <= 2; ++written) {
        ASSERT_EQ(MvWriteBlock(board, StreamBase, data.data(), int(c.length), FixedAddress), 0);
        EXPECT_EQ(record(Packets), written);
    }
    EXPECT_EQ(record(PacketBeats), c.beats);
    EXPECT_EQ(record(LastTkeep), c.keep);
    // The kept bytes of the last word are the write's last bytes.
    const std::size_t lanes = (c.length - 1) % 4 + 1;
    uint32_t lastWord = 0;
    for (std::size_t i = 0; i < lanes; ++i)
        lastWord |= uint32_t(data[c.length - lanes + i]) << (8 * i);
    const uint32_t kept = lanes == 4 ? ~0u : (1u << (8 * lanes)) - 1;
    EXPECT_EQ(record(LastTdata) & kept, lastWord);
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamPackets,
                         ::testing::Values(Packet{"WholeWords", 16, 4, 0xF}, Packet{"ThreeBytesLeft", 7, 2, 0x7},
                                           Packet{"OneByte", 1, 1, 0x1},
                                           Packet{"ManyPiecesOnePacket", 256 * 1024 + 2, 65537, 0x3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorResponse {
    const char* name;
    uint32_t address;
    bool write;
    const char* cause;
};

class ErrorResponses : public BusModels, public ::testing::WithParamInterface<ErrorResponse> {};

// SLVERR and DECERR fail that access, named; the board answers on.
TEST_P(ErrorResponses, FailTheAccessWithTheirName)
{
    const ErrorResponse& c = GetParam();
    uint32_t value = 0;
    EXPECT_NE(c.write ? MvWriteRegister(board, c.address, 1) : MvReadRegister(board, c.address, &value), 0);
    bool named = false;
    for (const auto& message : modelMessages())
        named = named || message.find(c.cause) != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(modelMessages());
    EXPECT_EQ(record(Packets), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    AxiLite, ErrorResponses,
    ::testing::Values(ErrorResponse{"ReadSlvErr", 0x100, false, "AXI4-Lite read at 0x00000100: the design answered SLVERR"},
                      ErrorResponse{"WriteSlvErr", 0x100, true, "AXI4-Lite write at 0x00000100: the design answered SLVERR"},
                      ErrorResponse{"ReadDecErr", 0x200, false, "AXI4-Lite read at 0x00000200: the design answered DECERR"},
                      ErrorResponse{"WriteDecErr", 0x200, true, "AXI4-Lite write at 0x00000200: the design answered DECERR"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bus models' libraries keep Verilator's thread-locals at initial-exec,
// which loads only in the static TLS room the model host asks glibc for: a
// user's own glibc tunables go with that room, not instead of it.
class UserTunables : public BusModels {
protected:
    void SetUp() override
    {
        ASSERT_EQ(setenv("GLIBC_TUNABLES", "glibc.malloc.perturb=0", 1), 0);
        BusModels::SetUp();
    }
    void TearDown() override
    {
        BusModels::TearDown();
        unsetenv("GLIBC_TUNABLES");
    }
};

TEST_F(UserTunables, LeaveTheModelLibraryItsRoom)
{
    auto data = pattern(4096);
    ASSERT_EQ(MvWriteBlock(board, MemoryBase, data.data(), int(data.size()), 0), 0);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(MvReadBlock(board, MemoryBase, back.data(), int(back.size()), 0), 0);
    EXPECT_EQ(back, data);
}

} // namespace
