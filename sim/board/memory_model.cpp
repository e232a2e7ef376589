#include "memory_model.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>

#include "paged_memory.h"

struct mvsim_fpga_model {
    mvsim::detail::PagedMemory memory;
};

namespace mvsim::detail {

namespace {

constexpr std::size_t WordSize = 4;

mvsim_fpga_model* create(const char* args, char* error, size_t errorSize)
{
    if (args && *args) {
        std::snprintf(error, errorSize, "the built-in memory takes no arguments, got '%s'", args);
        return nullptr;
    }
    // Ownership passes through the C interface; destroy() takes it back.
    return std::make_unique<mvsim_fpga_model>().release();
}

void destroy(mvsim_fpga_model* model)
{
    std::unique_ptr<mvsim_fpga_model>{model};
}

int write(mvsim_fpga_model* model, uint32_t address, const uint8_t* bytes, size_t length, int incrementing)
{
    const std::span<const uint8_t> data(bytes, length);
    if (incrementing) {
        model->memory.write(address, data);
        return MVSIM_MODEL_OK;
    }
    // Later bytes overwrite earlier ones of the same lane: only the last (up
    // to) four matter.  Calls start on a word boundary, so byte i is lane i % 4.
    for (std::size_t i = length - std::min(length, WordSize); i < length; ++i)
        model->memory.write(address + static_cast<uint32_t>(i % WordSize), data.subspan(i, 1));
    return MVSIM_MODEL_OK;
}

int read(mvsim_fpga_model* model, uint32_t address, uint8_t* bytes, size_t length, int incrementing)
{
    const std::span<uint8_t> out(bytes, length);
    if (incrementing) {
        model->memory.read(address, out);
        return MVSIM_MODEL_OK;
    }
    // The word repeated; the pattern has period 4, so grow it by doubling copies.
    std::array<uint8_t, WordSize> word{};
    model->memory.read(address, word);
    const std::size_t seed = std::min(length, WordSize);
    std::copy_n(word.begin(), seed, out.begin());
    for (std::size_t filled = seed; filled < length;) {
        const std::size_t n = std::min(filled, length - filled);
        std::copy_n(out.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += n;
    }
    return MVSIM_MODEL_OK;
}

const char* error(const mvsim_fpga_model*)
{
    return "the built-in memory does not fail";
}

} // namespace

const mvsim_fpga_model_interface& memoryModel()
{
    static const mvsim_fpga_model_interface interface = {
        MVSIM_FPGA_MODEL_ABI_VERSION, "built-in memory", create, destroy, write, read,
        nullptr, nullptr, nullptr, error, nullptr, nullptr, nullptr, nullptr,
    };
    return interface;
}

} // namespace mvsim::detail
