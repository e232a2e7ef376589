// The board's side of the FPGA model interface: how data phases reach a
// model (whole words, cut words carried, fixed or incrementing addresses),
// the optional calls, and what a refusal does.  A recording model stands in
// for a plug-in.
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <morvane-sim/fpga_model.h>

#include "board_test_util.h"

namespace mvsim::test {
namespace {

// What the model saw, and what it answers: reads pop 0, 1, 2, ... as
// little-endian words, whatever the address.
struct Recorder {
    struct Call {
        char op; // 'w', 'r', 'c' configure, 'x' reset, 't' tick
        uint32_t address = 0;
        std::size_t length = 0;
        bool incrementing = false;
    };
    std::vector<Call> calls;
    std::vector<uint8_t> written;
    uint32_t nextWord = 0;
    bool refuse = false;
    uint64_t aheadNs = 0; // what ahead_ns() says
    mutable unsigned aheadAsked = 0;
};

// Set by create and cleared by destroy. It tracks a single instance, so a test that uses it keeps
// one recorded board alive at a time.
Recorder* current = nullptr; // the instance the board made last

// The board handles the model as an opaque pointer. The cast is valid because create made that
// pointer from a Recorder.
Recorder& of(mvsim_fpga_model* model)
{
    return *reinterpret_cast<Recorder*>(model);
}

// The argument "fail" makes it write a reason into the caller's buffer and return null. Otherwise
// the Recorder is released from its unique_ptr, and from then on the board owns it until it calls
// destroy.
mvsim_fpga_model* create(const char* args, char* error, size_t size)
{
    if (std::strcmp(args, "fail") == 0) {
        std::snprintf(error, size, "asked to fail");
        return nullptr;
    }
    current = std::make_unique<Recorder>().release();
    return reinterpret_cast<mvsim_fpga_model*>(current);
}

void destroy(mvsim_fpga_model* model)
{
    std::unique_ptr<Recorder> owned(&of(model));
    if (current == owned.get()) // a reset makes the new instance before the old one goes
        current = nullptr;
}

int write(mvsim_fpga_model* model, uint32_t address, const uint8_t* bytes, size_t length, int incrementing)
{
    Recorder& r = of(model);
    r.calls.push_back({'w', address, length, incrementing != 0});
    r.written.insert(r.written.end(), bytes, bytes + length);
    return r.refuse ? MVSIM_MODEL_ERROR : MVSIM_MODEL_OK;
}

int read(mvsim_fpga_model* model, uint32_t address, uint8_t* bytes, size_t length, int incrementing)
{
    Recorder& r = of(model);
    r.calls.push_back({'r', address, length, incrementing != 0});
    // Each started word uses up one counter value, even if cut short. A 10-byte read gives words 0
    // and 1 and the two low bytes of word 2, and the next read starts at 3. A board that split a
    // phase inside a word would therefore return wrong bytes.
    for (std::size_t i = 0; i < length; i += 4, ++r.nextWord)
        for (std::size_t k = 0; k < 4 && i + k < length; ++k)
            bytes[i + k] = static_cast<uint8_t>(r.nextWord >> (8 * k));
    return r.refuse ? MVSIM_MODEL_ERROR : MVSIM_MODEL_OK;
}

// Done goes high for any design that starts with 'G', trailer or not.
int configure(mvsim_fpga_model* model, const uint8_t* design, size_t length)
{
    of(model).calls.push_back({'c', 0, length, false});
    // The length is tested first, since an empty design has no first byte to look at.
    return length > 0 && design[0] == 'G' ? MVSIM_DONE_HIGH : MVSIM_DONE_LOW;
}

int reset(mvsim_fpga_model* model)
{
    of(model).calls.push_back({'x'});
    return of(model).refuse ? MVSIM_MODEL_ERROR : MVSIM_MODEL_OK;
}

int tick(mvsim_fpga_model* model, uint64_t)
{
    of(model).calls.push_back({'t'});
    return MVSIM_MODEL_OK;
}

const char* error(const mvsim_fpga_model*)
{
    return "recorder says no";
}

uint64_t ahead(const mvsim_fpga_model* model)
{
    const auto& r = *reinterpret_cast<const Recorder*>(model);
    ++r.aheadAsked;
    return r.aheadNs;
}

constexpr mvsim_fpga_model_interface Plain = {
    MVSIM_FPGA_MODEL_ABI_VERSION, "recorder", create, destroy, write, read, nullptr, nullptr, nullptr, error, nullptr,
    nullptr, nullptr, nullptr,
};
constexpr mvsim_fpga_model_interface Full = {
    MVSIM_FPGA_MODEL_ABI_VERSION, "recorder", create, destroy, write, read, configure, reset, tick, error, nullptr,
    nullptr, nullptr, nullptr,
};
constexpr mvsim_fpga_model_interface Clocked = {
    MVSIM_FPGA_MODEL_ABI_VERSION, "recorder", create, destroy, write, read, nullptr, nullptr, tick, error, nullptr,
    nullptr, nullptr, ahead,
};

struct RecordedBoard {
    explicit RecordedBoard(const mvsim_fpga_model_interface& interface = Plain, TimeBase time = TimeBase::Wall)
        : board([&] {
              BoardConfig config;
              config.fpgaModel.interface = &interface;
              config.timeBase = time;
              config.onModelError = [this](const std::string& text) { errors.push_back(text); };
              return config;
          }())
    {
    }
    std::vector<std::string> errors; // before board: the sink outlives it
    Board board;
    Recorder& model() { return *current; }
};

// Yields the byte stream that the recorder's reads produce: words(1, 2) is 1, 0, 0, 0, 2, 0, 0, 0.
std::vector<uint8_t> words(uint32_t first, std::size_t count)
{
    std::vector<uint8_t> out;
    for (uint32_t w = first; w < first + count; ++w)
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<uint8_t>(w >> (8 * k)));
    return out;
}

// Every data call starts on a word boundary of its phase and is whole words
// unless it ends the phase; the calls cover the phase exactly once.
void expectWordCalls(const Recorder& r, char op, uint32_t address, std::size_t length, bool incrementing)
{
    // Counts the bytes of the matching calls so far. An incrementing phase must place each call at
    // address + covered, while a fixed one repeats the same address.
    std::size_t covered = 0;
    for (const auto& call : r.calls) {
        if (call.op != op)
            continue;
        EXPECT_EQ(call.incrementing, incrementing);
        EXPECT_EQ(call.address, incrementing ? address + covered : address) << "after " << covered << " bytes";
        covered += call.length;
        // The call that completes the phase may end inside a word. For 10 bytes, calls of 4, 4 and
        // 2 pass, but a first call of 3 fails.
        if (covered != length) {
            EXPECT_EQ(call.length % 4, 0u) << "a cut word reached the model";
        }
    }
    EXPECT_EQ(covered, length);
}

struct Cut {
    uint32_t length;
    std::size_t piece; // bulk IN transfer size, or the bulk OUT cut
    bool incrementing;
};

// GoogleTest finds this overload by argument lookup and uses it to describe the failing case in
// words instead of raw bytes.
void PrintTo(const Cut& c, std::ostream* out)
{
    *out << c.length << " bytes in pieces of " << c.piece << (c.incrementing ? ", incrementing" : ", fixed address");
}

class CutReads : public ::testing::TestWithParam<Cut> {};

TEST_P(CutReads, EveryWordIsFetchedOnce)
{
    const Cut c = GetParam();
    RecordedBoard rb;
    send(rb.board, readCommand(0x100, c.length, c.incrementing));
    // The host collects the padded length, which includes the fill after the phase, in transfers
    // of c.piece bytes.
    const auto got = receive(rb.board, padded(c.length), c.piece);
    // Rounds up to whole words and then trims: 10 bytes need (10 + 3) / 4 = 3 words, or 12 bytes,
    // cut back to 10. The zeros added after that stand for fill that did not come from the model.
    auto expected = words(0, (c.length + 3) / 4);
    expected.resize(c.length);
    expected.resize(padded(c.length), 0); // fill
    EXPECT_EQ(got, expected);
    expectWordCalls(rb.model(), 'r', 0x100, c.length, c.incrementing);
}

// Pieces of 1, 3, 5000 and 8191 bytes end transfers at different points in a word, so the rest of
// a fetched word has to be kept for the next transfer. The last row also runs past 16384 bytes and
// ends in half a word.
INSTANTIATE_TEST_SUITE_P(Table, CutReads,
                         ::testing::Values(Cut{20, 3, false}, Cut{20, 1, true}, Cut{10, 3, true}, Cut{10, 4, false},
                                           Cut{8192, 5000, false}, Cut{16384 + 6, 8191, true}));

class CutWrites : public ::testing::TestWithParam<Cut> {};

TEST_P(CutWrites, EveryByteReachesTheModelOnceInWholeWords)
{
    const Cut c = GetParam();
    RecordedBoard rb;
    const auto data = pattern(c.length);
    // The piece size applies to header and data together, so a cut can fall in the header, at its
    // end or within a data word.
    send(rb.board, writeCommand(0x200, data, c.incrementing), c.piece);
    EXPECT_EQ(rb.model().written, data);
    expectWordCalls(rb.model(), 'w', 0x200, c.length, c.incrementing);
}

// A first transfer of 8195 bytes holds the 8192-byte header and three data bytes; those must wait
// for the fourth before the model is called. SIZE_MAX leaves the command uncut.
INSTANTIATE_TEST_SUITE_P(Table, CutWrites,
                         ::testing::Values(Cut{10, 8195, true}, Cut{10, 8193, false}, Cut{20, 1, true},
                                           Cut{8192 + 7, 3000, false}, Cut{6, SIZE_MAX, true}));

TEST(ModelInterface, RefusedReadStallsTheAnswerAndTellsTheSink)
{
    RecordedBoard rb;
    rb.model().refuse = true;
    send(rb.board, readCommand(0x40, 8));
    // The refusal reaches the host as a stall on the bulk IN that should have brought the answer,
    // not on the command.
    EXPECT_EQ(bulkIn(rb.board, 8192).status, UsbStatus::Stall);
    ASSERT_EQ(rb.errors.size(), 1u);
    EXPECT_EQ(rb.errors[0], "read of 8 bytes at 0x00000040: recorder says no");
    // The answer is gone: the next pair works and counts no violation.
    rb.model().refuse = false;
    send(rb.board, readCommand(0x40, 4));
    EXPECT_EQ(bulkIn(rb.board, 8192).status, UsbStatus::Ok);
    EXPECT_EQ(rb.board.counters().headerDataViolations, 0u);
}

TEST(ModelInterface, RefusedWriteStallsTheOutTransferAndTheNextHeaderIsParsed)
{
    RecordedBoard rb;
    rb.model().refuse = true;
    const auto command = writeCommand(0x80, pattern(4));
    // Preset to 99 so that the 0 checked below must have been set by the board. Nothing counts as
    // taken although the header was valid.
    std::size_t actual = 99;
    EXPECT_EQ(rb.board.bulkOut(BulkOutEndpoint, command, actual), UsbStatus::Stall);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(rb.errors, std::vector<std::string>{"write of 4 bytes at 0x00000080: recorder says no"});
    rb.model().refuse = false;
    // No clearHalt comes before this, so a refusal by the model does not leave the endpoint halted
    // the way an injected bulk stall does.
    send(rb.board, readCommand(0x80, 4));
    EXPECT_EQ(bulkIn(rb.board, 8192).status, UsbStatus::Ok);
}

TEST(ModelInterface, OptionalCallsAreMadeWithATickBeforeEach)
{
    RecordedBoard rb(Full);
    ASSERT_EQ(vendorIn(rb.board, 4, 0, 1).data, std::vector<uint8_t>{1});
    send(rb.board, bytes("Go")); // no trailer: only the model's own rule says high
    EXPECT_EQ(vendorIn(rb.board, 5, 0, 1).data, std::vector<uint8_t>{1});
    EXPECT_EQ(vendorOut(rb.board, 6, 0), UsbStatus::Ok);
    send(rb.board, readCommand(0, 4));
    EXPECT_EQ(bulkIn(rb.board, 8192).status, UsbStatus::Ok);
    std::string ops;
    for (const auto& call : rb.model().calls)
        ops += call.op;
    // Done brings tick and configure, request 6 tick and reset, the read tick and read. InitB and
    // the captured bytes cause no call of their own, so the design reaches the model in one piece,
    // as the length of 2 confirms.
    EXPECT_EQ(ops, "tctxtr");
    EXPECT_EQ(rb.model().calls[1].length, 2u);
    EXPECT_EQ(rb.board.fpgaResets(), 1u);
}

// A design whose cycles ran past the time it was given is waited for on the
// wall clock (its write returns no earlier than that time); traffic time
// never asks.
TEST(ModelInterface, OnTheWallClockADesignAheadIsWaitedFor)
{
    constexpr auto Ahead = std::chrono::milliseconds(30);
    for (const TimeBase time : {TimeBase::Wall, TimeBase::Traffic}) {
        RecordedBoard rb(Clocked, time);
        rb.model().aheadNs = std::chrono::nanoseconds(Ahead).count();
        const auto before = std::chrono::system_clock::now();
        send(rb.board, writeCommand(0x10, pattern(8)));
        const auto took = std::chrono::system_clock::now() - before;
        EXPECT_EQ(rb.model().written, pattern(8));
        if (time == TimeBase::Wall) {
            EXPECT_GE(rb.model().aheadAsked, 1u);
            EXPECT_GE(took, Ahead);
        } else {
            EXPECT_EQ(rb.model().aheadAsked, 0u);
        }
    }
}

TEST(ModelInterface, RefusedResetStallsRequestSix)
{
    RecordedBoard rb(Full);
    rb.model().refuse = true;
    // The model's refusal becomes a stall, and the message names no address because a reset has
    // none.
    EXPECT_EQ(vendorOut(rb.board, 6, 0), UsbStatus::Stall);
    EXPECT_EQ(rb.errors, std::vector<std::string>{"reset: recorder says no"});
}

// No state outlives the host's FPGA reset, reset() or not.
TEST(ModelInterface, WithoutResetTheResetMakesTheModelAnew)
{
    RecordedBoard rb;
    send(rb.board, writeCommand(0x80, pattern(4)));
    const Recorder* before = &rb.model();
    ASSERT_EQ(before->written.size(), 4u);
    EXPECT_EQ(vendorOut(rb.board, 6, 0), UsbStatus::Ok);
    ASSERT_NE(current, nullptr);
    EXPECT_NE(&rb.model(), before);
    EXPECT_TRUE(rb.model().calls.empty());
    EXPECT_TRUE(rb.errors.empty());
}

TEST(ModelInterface, WithoutConfigureTheBoardsOwnRuleHolds)
{
    RecordedBoard rb;
    ASSERT_EQ(vendorIn(rb.board, 4, 0, 1).data, std::vector<uint8_t>{1});
    send(rb.board, bytes("Go"));
    // The same two bytes that give 1 with Full give 0 here: the board's rule wants the 0xff
    // trailer, which "Go" does not have.
    EXPECT_EQ(vendorIn(rb.board, 5, 0, 1).data, std::vector<uint8_t>{0});
}

TEST(ModelInterface, BoardIsNotMadeWithAnUnusableModel)
{
    BoardConfig refusing;
    refusing.fpgaModel = {&Plain, "fail", nullptr, {}};
    // The inner try checks the message and rethrows, so that the outer macro can still check the
    // exception type.
    EXPECT_THROW(
        {
            try {
                Board board(refusing);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "FPGA model 'recorder' refused to start: asked to fail");
                throw;
            }
        },
        std::runtime_error);

    // Plain is constant, so a copy is changed. Unlike configure, reset and tick, read is required,
    // and the board throws invalid_argument rather than start without it.
    mvsim_fpga_model_interface lacking = Plain;
    lacking.read = nullptr;
    BoardConfig incomplete;
    incomplete.fpgaModel.interface = &lacking;
    EXPECT_THROW(Board board(incomplete), std::invalid_argument);
}

} // namespace
} // namespace mvsim::test
