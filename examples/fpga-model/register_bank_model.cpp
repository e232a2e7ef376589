// The Verilated register_bank.v as an FPGA model for the virtual board: every
// 32-bit word of a data phase is one bus access, clocked through the design.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <morvane-sim/fpga_model.h>

#include "Vregister_bank.h"
#include "verilated.h"

struct mvsim_fpga_model {
    VerilatedContext context; // one per board, so boards never share state
    Vregister_bank design{&context, "register_bank"};
    std::string error;
};

namespace {

constexpr std::size_t WordSize = 4;
// The design answers in one cycle; a few more allow for a slower design.
constexpr int ReadyCycles = 16;

void cycle(Vregister_bank& design)
{
    design.clk = 1;
    design.eval();
    design.clk = 0;
    design.eval();
}

void reset(Vregister_bank& design)
{
    design.we = 0;
    design.re = 0;
    design.rst = 1;
    cycle(design);
    cycle(design);
    design.rst = 0;
}

// One bus access; data is the word written or receives the word read.
bool access(mvsim_fpga_model& model, uint32_t address, bool write, uint32_t& data)
{
    Vregister_bank& design = model.design;
    design.addr = address;
    design.wdata = write ? data : 0;
    design.we = write;
    design.re = !write;
    bool ready = false;
    for (int i = 0; i < ReadyCycles && !ready; ++i) {
        cycle(design);
        ready = design.ready;
    }
    design.we = 0;
    design.re = 0;
    if (!ready) {
        char text[128];
        std::snprintf(text, sizeof text, "the design does not decode address 0x%08x for a %s (no ready in %d cycles)",
                      address, write ? "write" : "read", ReadyCycles);
        model.error = text;
        return false;
    }
    if (!write)
        data = design.rdata;
    return true;
}

mvsim_fpga_model* create(const char* args, char* error, size_t errorSize)
{
    if (args && *args) {
        std::snprintf(error, errorSize, "the register bank takes no arguments, got '%s'", args);
        return nullptr;
    }
    auto model = std::make_unique<mvsim_fpga_model>();
    reset(model->design);
    return model.release(); // destroy() takes it back
}

void destroy(mvsim_fpga_model* model)
{
    std::unique_ptr<mvsim_fpga_model> owned(model);
    owned->design.final();
}

// Words go little-endian, as the host's registers do; a last piece shorter
// than a word is padded with zeros (the bus has no byte enables).
int write(mvsim_fpga_model* model, uint32_t address, const uint8_t* bytes, size_t length, int incrementing)
{
    for (std::size_t offset = 0; offset < length; offset += WordSize) {
        std::array<uint8_t, WordSize> lanes{};
        std::copy_n(bytes + offset, std::min(WordSize, length - offset), lanes.begin());
        uint32_t word = uint32_t(lanes[0]) | uint32_t(lanes[1]) << 8 | uint32_t(lanes[2]) << 16 |
                        uint32_t(lanes[3]) << 24;
        if (!access(*model, incrementing ? address + uint32_t(offset) : address, true, word))
            return MVSIM_MODEL_ERROR;
    }
    return MVSIM_MODEL_OK;
}

// A last piece shorter than a word still reads (pops) a whole word.
int read(mvsim_fpga_model* model, uint32_t address, uint8_t* bytes, size_t length, int incrementing)
{
    for (std::size_t offset = 0; offset < length; offset += WordSize) {
        uint32_t word = 0;
        if (!access(*model, incrementing ? address + uint32_t(offset) : address, false, word))
            return MVSIM_MODEL_ERROR;
        const std::array<uint8_t, WordSize> lanes{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                                  uint8_t(word >> 24)};
        std::copy_n(lanes.begin(), std::min(WordSize, length - offset), bytes + offset);
    }
    return MVSIM_MODEL_OK;
}

int resetModel(mvsim_fpga_model* model)
{
    reset(model->design);
    return MVSIM_MODEL_OK;
}

const char* error(const mvsim_fpga_model* model)
{
    return model->error.c_str();
}

} // namespace

extern "C" MVSIM_FPGA_MODEL_EXPORT const mvsim_fpga_model_interface* MVSIM_FPGA_MODEL_ENTRY(void)
{
    // No configure(): any design the host sends counts by the board's own rule.
    static const mvsim_fpga_model_interface interface = {
        MVSIM_FPGA_MODEL_ABI_VERSION, "register bank (Verilated)", create, destroy, write, read,
        nullptr, resetModel, nullptr, error, nullptr,
    };
    return &interface;
}
