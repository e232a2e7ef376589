// P5: the extra heap an FPGA configuration of a 64 MiB design takes at its
// peak, from memory (raw and compressed) and from a file, over a loopback
// board.  The caller's own copy of the design is not counted.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "allocation_counter.h"
#include "loopback_boards.h"
#include "morvane.h"
#include "private_dir.h"

namespace {

constexpr std::size_t DesignSize = 64u << 20;

// Bytes with some structure, so the compressed form is small but not trivial.
std::vector<uint8_t>& design()
{
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> made(DesignSize);
        uint32_t state = 12345;
        for (auto& byte : made) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(state >> 29);
        }
        return made;
    }();
    return bytes;
}

// The library's compressed form: the size (LE32), then one zlib stream.
std::vector<uint8_t>& compressedDesign()
{
    static std::vector<uint8_t> bytes = [] {
        uLongf streamSize = compressBound(DesignSize);
        std::vector<uint8_t> made(4 + streamSize);
        for (int i = 0; i < 4; ++i)
            made[static_cast<std::size_t>(i)] = static_cast<uint8_t>(DesignSize >> (8 * i));
        if (compress2(made.data() + 4, &streamSize, design().data(), DesignSize, 1) != Z_OK)
            throw std::runtime_error("compress2 failed");
        made.resize(4 + streamSize);
        return made;
    }();
    return bytes;
}

// The design as a file in a folder of its own, removed at exit.
struct DesignFile {
    const testsupport::PrivateDir folder{"morvane-bench"};
    const std::string path = folder.write("design.bin", std::span<const uint8_t>(design().data(), DesignSize));
};

const DesignFile& designFile()
{
    static const DesignFile file;
    return file;
}

template <class Configure>
void measurePeak(benchmark::State& state, Configure configure)
{
    const int handle = mvbench::loopbackHandles().front();
    std::size_t extra = 0;
    for (auto _ : state) {
        const std::size_t before = mvbench::liveBytes();
        mvbench::resetPeak();
        if (configure(handle) != 0)
            state.SkipWithError("FPGA configuration failed");
        extra = mvbench::peakBytes() - before;
    }
    state.counters["peak_extra_bytes"] = static_cast<double>(extra);
    state.counters["design_bytes"] = static_cast<double>(DesignSize);
}

void rawDesign(benchmark::State& state)
{
    std::vector<uint8_t>& bytes = design();
    measurePeak(state, [&](int handle) {
        return MvProgramFpgaFromMemory(handle, bytes.data(), static_cast<int>(bytes.size()), 0);
    });
}

void compressed(benchmark::State& state)
{
    std::vector<uint8_t>& bytes = compressedDesign();
    measurePeak(state, [&](int handle) {
        return MvProgramFpgaFromMemory(handle, bytes.data(), static_cast<int>(bytes.size()), 1);
    });
}

void fromFile(benchmark::State& state)
{
    const std::string& path = designFile().path;
    measurePeak(state, [&](int handle) { return MvProgramFpgaFromBin(handle, path.c_str()); });
}

// Each configuration waits 300 ms for the board to settle: one per repetition.
BENCHMARK(rawDesign)->Name("P5_fpga_peak/raw")->Iterations(1)->UseRealTime();
BENCHMARK(compressed)->Name("P5_fpga_peak/compressed")->Iterations(1)->UseRealTime();
BENCHMARK(fromFile)->Name("P5_fpga_peak/file")->Iterations(1)->UseRealTime();

} // namespace
