// The Verilated example design (example_top.v) as an FPGA model for the
// virtual board, with the adapter a board's accesses need to reach the buses
// designers write:
//   - 0x00020000 .. 0x0002FFFF, STREAM: every 32-bit word read there pops a
//     word of the design's AXI4-Stream master (tready for one handshake); an
//     empty stream reads 0x0BADF1F0 and pops nothing;
//   - every other address is an AXI4-Lite transaction per word, a write with
//     WSTRB set for the bytes the piece holds (a last piece shorter than a
//     word writes only its bytes), a read of the whole word; SLVERR or a
//     slave that does not answer within 64 cycles fails the access.
// Arguments, comma-separated: freq=MHZ, the design's clock (default 100);
// max_idle_us=US, the longest idle time clocked in one go (default 200).
// Time: before each access the design is clocked for the simulated time that
// passed (fpga_model.h), at most max_idle_us of it; the rest of a longer gap
// is skipped (the design's clock stands still there, the wave has a gap).
// Waves: morvane-sim --wave FILE.vcd (FILE.fst with the -fst build).
// Coverage: morvane-sim --coverage FILE.dat with the -coverage build.
// A $finish in the design ends the model (fpga_model.h, Messages).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <morvane-sim/fpga_model.h>

#include "Vexample_top.h"
#include "verilated.h"
#if VM_COVERAGE
#include "verilated_cov.h"
#endif
#if VM_TRACE_FST
#include "verilated_fst_c.h"
using WaveFile = VerilatedFstC;
constexpr const char* WaveKind = ".fst";
#else
#include "verilated_vcd_c.h"
using WaveFile = VerilatedVcdC;
constexpr const char* WaveKind = ".vcd";
#endif

struct mvsim_fpga_model {
    VerilatedContext context; // one per board, so boards never share state
    Vexample_top top{&context, "example_top"};
    std::unique_ptr<WaveFile> wave;
    double periodNs = 10.0;
    uint64_t maxIdleCycles = 20000;
    uint64_t cycles = 0;      // design time: cycles clocked or skipped since create
    uint64_t elapsedNs = 0;   // simulated time since create, from tick()
    uint64_t waveStartNs = 0; // simulated time (since 1970) of cycle 0 in the wave
    std::string error;
};

namespace {

constexpr std::size_t WordSize = 4;
constexpr int AnswerCycles = 64;
constexpr uint32_t StreamBase = 0x00020000, StreamEnd = 0x00030000;
constexpr uint32_t StreamEmpty = 0x0BADF1F0;
constexpr uint8_t Okay = 0;

uint64_t timeOf(const mvsim_fpga_model& m, uint64_t cycle)
{
    return m.waveStartNs + static_cast<uint64_t>(static_cast<double>(cycle) * m.periodNs);
}

// A $finish ends the model as it ends a simulation: files closed, and the
// launcher names the cause from Verilator's "- FILE:LINE: Verilog $finish".
void endOnFinish(mvsim_fpga_model& m)
{
    if (!m.context.gotFinish())
        return;
    m.top.final();
    if (m.wave)
        m.wave->close();
    std::exit(0);
}

// One clock cycle: rising edge, then falling edge half a period later.
void cycle(mvsim_fpga_model& m)
{
    Vexample_top& top = m.top;
    top.clk = 1;
    top.eval();
    if (m.wave)
        m.wave->dump(timeOf(m, m.cycles));
    top.clk = 0;
    top.eval();
    if (m.wave)
        m.wave->dump(timeOf(m, m.cycles) + static_cast<uint64_t>(m.periodNs / 2));
    ++m.cycles;
    endOnFinish(m);
}

void reset(mvsim_fpga_model& m)
{
    Vexample_top& top = m.top;
    top.s_axi_awvalid = top.s_axi_wvalid = top.s_axi_bready = 0;
    top.s_axi_arvalid = top.s_axi_rready = top.m_axis_tready = 0;
    top.aresetn = 0;
    cycle(m);
    cycle(m);
    top.aresetn = 1;
    top.eval();
}

// Clocks until ready() holds before an edge, that edge included; false
// (text kept) when it never does.
template <class Ready>
bool handshake(mvsim_fpga_model& m, Ready ready, const char* what, uint32_t address)
{
    for (int i = 0; i < AnswerCycles; ++i) {
        m.top.eval();
        const bool now = ready();
        cycle(m);
        if (now)
            return true;
    }
    char text[128];
    std::snprintf(text, sizeof text, "no %s from the design within %d cycles at 0x%08x", what, AnswerCycles, address);
    m.error = text;
    return false;
}

bool slaveAnswer(mvsim_fpga_model& m, uint8_t response, const char* access, uint32_t address)
{
    if (response == Okay)
        return true;
    char text[128];
    std::snprintf(text, sizeof text, "the design answered %s to the %s at 0x%08x", response == 2 ? "SLVERR" : "DECERR",
                  access, address);
    m.error = text;
    return false;
}

bool axiWrite(mvsim_fpga_model& m, uint32_t address, uint32_t data, uint8_t strobe)
{
    Vexample_top& top = m.top;
    top.s_axi_awaddr = address;
    top.s_axi_wdata = data;
    top.s_axi_wstrb = strobe;
    top.s_axi_awvalid = top.s_axi_wvalid = 1;
    // Address and data may be taken on different edges.
    bool address_taken = false, data_taken = false;
    for (int i = 0; i < AnswerCycles && !(address_taken && data_taken); ++i) {
        top.eval();
        const bool aw = top.s_axi_awvalid && top.s_axi_awready;
        const bool w = top.s_axi_wvalid && top.s_axi_wready;
        cycle(m);
        if (aw) {
            address_taken = true;
            top.s_axi_awvalid = 0;
        }
        if (w) {
            data_taken = true;
            top.s_axi_wvalid = 0;
        }
    }
    top.s_axi_awvalid = top.s_axi_wvalid = 0;
    if (!(address_taken && data_taken)) {
        char text[96];
        std::snprintf(text, sizeof text, "no AWREADY/WREADY from the design within %d cycles at 0x%08x", AnswerCycles,
                      address);
        m.error = text;
        return false;
    }
    top.s_axi_bready = 1;
    uint8_t response = 0;
    const bool answered = handshake(
        m, [&] { return top.s_axi_bvalid && (response = top.s_axi_bresp, true); }, "BVALID", address);
    top.s_axi_bready = 0;
    return answered && slaveAnswer(m, response, "write", address);
}

bool axiRead(mvsim_fpga_model& m, uint32_t address, uint32_t& data)
{
    Vexample_top& top = m.top;
    top.s_axi_araddr = address;
    top.s_axi_arvalid = 1;
    const bool taken = handshake(m, [&] { return bool(top.s_axi_arready); }, "ARREADY", address);
    top.s_axi_arvalid = 0;
    if (!taken)
        return false;
    top.s_axi_rready = 1;
    uint8_t response = 0;
    const bool answered = handshake(
        m, [&] { return top.s_axi_rvalid && (data = top.s_axi_rdata, response = top.s_axi_rresp, true); }, "RVALID",
        address);
    top.s_axi_rready = 0;
    return answered && slaveAnswer(m, response, "read", address);
}

// One word of the stream, or StreamEmpty when the design offers none.
uint32_t streamWord(mvsim_fpga_model& m)
{
    Vexample_top& top = m.top;
    top.m_axis_tready = 1;
    top.eval();
    const bool valid = top.m_axis_tvalid;
    const uint32_t data = top.m_axis_tdata;
    cycle(m);
    top.m_axis_tready = 0;
    return valid ? data : StreamEmpty;
}

bool inStream(uint32_t address)
{
    return address >= StreamBase && address < StreamEnd;
}

// "key=value,key=value" into the model's settings; false with a reason.
bool configureFrom(mvsim_fpga_model& m, const std::string& args, char* error, size_t errorSize)
{
    std::size_t start = 0;
    while (start < args.size()) {
        const std::size_t end = std::min(args.find(',', start), args.size());
        const std::string item = args.substr(start, end - start);
        const std::size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        char* rest = nullptr;
        const double value = equals == std::string::npos ? 0 : std::strtod(item.c_str() + equals + 1, &rest);
        const bool number = equals != std::string::npos && rest && *rest == '\0' && value > 0;
        if (key == "freq" && number)
            m.periodNs = 1000.0 / value;
        else if (key == "max_idle_us" && number)
            m.maxIdleCycles = static_cast<uint64_t>(value * 1000.0 / m.periodNs);
        else {
            std::snprintf(error, errorSize, "the example takes freq=MHZ,max_idle_us=US, got '%s'", item.c_str());
            return false;
        }
        start = end + 1;
    }
    return true;
}

mvsim_fpga_model* create(const char* args, char* error, size_t errorSize)
{
    auto model = std::make_unique<mvsim_fpga_model>();
    if (!configureFrom(*model, args ? args : "", error, errorSize))
        return nullptr;
    reset(*model);
    return model.release(); // destroy() takes it back
}

void destroy(mvsim_fpga_model* model)
{
    std::unique_ptr<mvsim_fpga_model> owned(model);
    owned->top.final();
    if (owned->wave)
        owned->wave->close();
}

// Words go little-endian, as the host's registers do.
int write(mvsim_fpga_model* model, uint32_t address, const uint8_t* bytes, size_t length, int incrementing)
{
    for (std::size_t offset = 0; offset < length; offset += WordSize) {
        const std::uint32_t at = incrementing ? address + uint32_t(offset) : address;
        if (inStream(at)) {
            model->error = "the stream window is read only";
            return MVSIM_MODEL_ERROR;
        }
        const std::size_t lanes = std::min(WordSize, length - offset);
        std::array<uint8_t, WordSize> word{};
        std::copy_n(bytes + offset, lanes, word.begin());
        const uint32_t data =
            uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
        if (!axiWrite(*model, at, data, static_cast<uint8_t>((1u << lanes) - 1)))
            return MVSIM_MODEL_ERROR;
    }
    return MVSIM_MODEL_OK;
}

// A last piece shorter than a word still reads (pops) a whole word.
int read(mvsim_fpga_model* model, uint32_t address, uint8_t* bytes, size_t length, int incrementing)
{
    for (std::size_t offset = 0; offset < length; offset += WordSize) {
        const std::uint32_t at = incrementing ? address + uint32_t(offset) : address;
        uint32_t word = 0;
        if (inStream(at))
            word = streamWord(*model);
        else if (!axiRead(*model, at, word))
            return MVSIM_MODEL_ERROR;
        const std::array<uint8_t, WordSize> lanes{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                                  uint8_t(word >> 24)};
        std::copy_n(lanes.begin(), std::min(WordSize, length - offset), bytes + offset);
    }
    return MVSIM_MODEL_OK;
}

int resetModel(mvsim_fpga_model* model)
{
    reset(*model);
    return MVSIM_MODEL_OK;
}

// The design runs for the time that passed, up to the idle limit.
int tick(mvsim_fpga_model* model, uint64_t ns)
{
    model->elapsedNs += ns;
    const auto due = static_cast<uint64_t>(static_cast<double>(model->elapsedNs) / model->periodNs);
    if (due <= model->cycles)
        return MVSIM_MODEL_OK; // bus cycles ran ahead of the time base
    const uint64_t run = std::min(due - model->cycles, model->maxIdleCycles);
    for (uint64_t i = 0; i < run; ++i)
        cycle(*model);
    model->cycles = due; // the rest of a long gap is skipped
    return MVSIM_MODEL_OK;
}

int startWave(mvsim_fpga_model* model, const char* path, uint64_t timeNs)
{
    const std::string name = path;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, WaveKind) != 0) {
        model->error = std::string("this build of the example writes ") + WaveKind + " waves, not " + name;
        return MVSIM_MODEL_ERROR;
    }
    Verilated::traceEverOn(true);
    model->wave = std::make_unique<WaveFile>();
    model->wave->set_time_unit("1ns");
    model->wave->set_time_resolution("1ns");
    model->top.trace(model->wave.get(), 99);
    model->wave->open(path);
    if (!model->wave->isOpen()) {
        model->wave.reset();
        model->error = "cannot create wave file " + name;
        return MVSIM_MODEL_ERROR;
    }
    // The wave's time of cycle n: the simulated time now, then one period a cycle.
    model->waveStartNs = timeNs - static_cast<uint64_t>(static_cast<double>(model->cycles) * model->periodNs);
    return MVSIM_MODEL_OK;
}

const char* error(const mvsim_fpga_model* model)
{
    return model->error.c_str();
}

#if VM_COVERAGE
// The -coverage build's data, for verilator_coverage (morvane-sim --coverage).
int writeCoverage(mvsim_fpga_model* model, const char* path)
{
    model->context.coveragep()->write(path);
    return MVSIM_MODEL_OK;
}
constexpr auto Coverage = writeCoverage;
#else
constexpr int (*Coverage)(mvsim_fpga_model*, const char*) = nullptr;
#endif

} // namespace

extern "C" MVSIM_FPGA_MODEL_EXPORT const mvsim_fpga_model_interface* MVSIM_FPGA_MODEL_ENTRY(void)
{
    // No configure(): any design the host sends counts by the board's own rule.
    static const mvsim_fpga_model_interface interface = {
        MVSIM_FPGA_MODEL_ABI_VERSION, "AXI example (Verilated)", create, destroy, write, read,
        nullptr, resetModel, tick, error, startWave, nullptr, Coverage,
    };
    return &interface;
}
