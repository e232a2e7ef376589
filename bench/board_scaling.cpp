// The virtual board's own speed: register round trips on 1, 2, 4 and 8
// boards, one thread each, through the real libusb and morvane-sim (one
// server thread per board).  Perfect scaling is N times the one-board rate.
//  - VB_raw: raw libusb, a context per thread, as separate programs have:
//    what the virtual board serves in parallel.
//  - VB_library: MvReadRegister, the library's one libusb context for every
//    board, whose events one thread at a time handles (libusb's rule).
// Run it under `morvane-sim --boards 8`.
#include <benchmark/benchmark.h>
#include <libusb.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "morvane.h"
#include "mv_call.h"

namespace {

constexpr int Boards = 8;
constexpr uint16_t VendorId = 0x04b4;
constexpr uint16_t ProductId = 0x00f1;
constexpr std::size_t PacketSize = 8192;

void libraryReadRegister(benchmark::State& state)
{
    int handle = 0;
    mvbench::requireOk(MvOpen(state.thread_index(), &handle), "MvOpen");
    uint32_t value = 0;
    for (auto _ : state)
        if (MvReadRegister(handle, 0x10, &value) != 0)
            state.SkipWithError("MvReadRegister failed");
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
    MvClose(handle);
}

// Board index of the bus in a context of its own, claimed; closed with it.
class RawBoard {
public:
    explicit RawBoard(int index)
    {
        if (libusb_init(&context_) != 0)
            throw std::runtime_error("libusb_init failed");
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &list);
        int seen = 0;
        for (ssize_t i = 0; i < count && !handle_; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == VendorId &&
                descriptor.idProduct == ProductId && seen++ == index)
                libusb_open(list[i], &handle_);
        }
        libusb_free_device_list(list, 1);
        if (!handle_ || libusb_claim_interface(handle_, 0) != 0) {
            close();
            throw std::runtime_error("raw libusb cannot open and claim board " + std::to_string(index));
        }
    }
    ~RawBoard() { close(); }
    RawBoard(const RawBoard&) = delete;
    RawBoard& operator=(const RawBoard&) = delete;

    bool bulk(unsigned char endpoint, std::vector<uint8_t>& data) const
    {
        int moved = 0;
        return libusb_bulk_transfer(handle_, endpoint, data.data(), static_cast<int>(data.size()), &moved, 5000) ==
                   0 &&
               moved == static_cast<int>(data.size());
    }

private:
    void close()
    {
        if (handle_) {
            libusb_release_interface(handle_, 0);
            libusb_close(handle_);
        }
        libusb_exit(context_);
    }
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
};

// The two transfers of a register read: its header packet, then the answer.
void rawReadRegister(benchmark::State& state)
{
    const RawBoard board(state.thread_index());
    std::vector<uint8_t> request(PacketSize, 0), answer(PacketSize);
    request[0] = 4;
    request[3] = 0x40;
    for (auto _ : state)
        if (!board.bulk(0x02, request) || !board.bulk(0x86, answer))
            state.SkipWithError("raw libusb read failed");
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(libraryReadRegister)->Name("VB_library")->ThreadRange(1, Boards)->UseRealTime();
BENCHMARK(rawReadRegister)->Name("VB_raw")->ThreadRange(1, Boards)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    int count = 0;
    if (MvInit() != 0 || MvEnumerate(VendorId, ProductId, &count) != 0 || count < Boards) {
        std::fprintf(stderr, "%d virtual boards, %d needed (run under morvane-sim --boards %d)\n", count, Boards,
                     Boards);
        return 1;
    }
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    benchmark::Shutdown();
    MvCleanup();
    return 0;
}
