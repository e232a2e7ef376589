// Measures the virtual board through libusb, the way the library moves data:
// 16 MiB block reads and writes (MB/s, 10^6 bytes) and 8 KiB register-sized
// round trips per second; then the CPU that an idle event thread burns.
// Runs under morvane-sim, which serves the board.
#include <libusb.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "board.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> header(uint32_t length, bool write)
{
    std::vector<uint8_t> packet(mvsim::HeaderPacketSize, 0);
    // The length has 24 bits; bit 31 marks a write and bit 30 is set for both directions. A write
    // of 8192 bytes gives 0xC0002000. The copy below keeps the host's byte order, so the bytes go
    // out as 00 20 00 C0 on a little-endian machine.
    const uint32_t control = (length & 0xFFFFFF) | (write ? 0x80000000u : 0) | 0x40000000u;
    std::memcpy(packet.data(), &control, 4);
    return packet;
}

// A short transfer counts as a failure even when libusb reports success, so callers can take true
// to mean that the whole vector moved. The timeout is 5000 ms.
bool bulk(libusb_device_handle* h, uint8_t endpoint, std::vector<uint8_t>& data)
{
    int moved = 0;
    return libusb_bulk_transfer(h, endpoint, data.data(), static_cast<int>(data.size()), &moved, 5000) == 0 &&
           moved == static_cast<int>(data.size());
}

// Repeats one operation for about a second; returns operations per second.
double rate(const std::function<bool()>& operation)
{
    int count = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    // The clock is checked after each operation, so at least one runs and the last may overrun the
    // second. Dividing by the time really elapsed allows for that: 150 operations in 1.2 s give
    // 125 per second.
    do {
        if (!operation()) {
            std::fprintf(stderr, "transfer failed\n");
            return 0;
        }
        ++count;
        elapsed = Clock::now() - start;
    } while (elapsed.count() < 1.0);
    return count / elapsed.count();
}

// User plus system time of the whole process, all threads included, so only the difference between
// two calls says anything about one phase.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main()
{
    libusb_context* ctx = nullptr;
    libusb_device_handle* h = nullptr;
    if (libusb_init(&ctx) != 0 || !(h = libusb_open_device_with_vid_pid(ctx, mvsim::DefaultVendorId,
                                                                          mvsim::DefaultProductId)) ||
        libusb_claim_interface(h, 0) != 0) {
        std::fprintf(stderr, "no virtual board (run under morvane-sim)\n");
        return 1;
    }
    constexpr std::size_t Big = 16u << 20;
    // The header packet is part of the 16 MiB transfer, so the announced length leaves it out. The
    // full 16777216 would not fit in 24 bits and would be masked to 0.
    std::vector<uint8_t> write = header(Big - mvsim::HeaderPacketSize, true);
    write.resize(Big);
    // The largest length the field holds is one byte less than the buffer, yet bulk() succeeds
    // only if all 16777216 bytes arrive, so the read relies on the board filling up the last
    // packet.
    std::vector<uint8_t> readHeader = header(0xFFFFFF, false), data(Big);
    std::vector<uint8_t> small = header(8192, true), smallHeader = header(8192, false), smallData(8192);
    small.resize(16384);

    const double out = rate([&] { return bulk(h, mvsim::BulkOutEndpoint, write); });
    const double in = rate([&] {
        return bulk(h, mvsim::BulkOutEndpoint, readHeader) && bulk(h, mvsim::BulkInEndpoint, data);
    });
    const double trips = rate([&] {
        return bulk(h, mvsim::BulkOutEndpoint, smallHeader) && bulk(h, mvsim::BulkInEndpoint, smallData);
    });
    // The rate counts whole transfers, header packet included: 20 per second would print as 335.5
    // MB/s.
    std::printf("16 MiB bulk OUT (one block write):        %8.1f MB/s\n", out * Big / 1e6);
    std::printf("16 MiB bulk IN  (header, then the data):  %8.1f MB/s\n", in * Big / 1e6);
    std::printf("8 KiB round trips (header OUT, 8 KiB IN): %8.0f /s\n", trips);

    // An application's event thread with the handle open and nothing in flight.
    std::atomic<bool> stop{false};
    const double cpu0 = cpuSeconds();
    std::thread events([&] {
        // Each wait ends after 100 ms at the latest, which bounds how long the loop can go without
        // looking at stop.
        timeval tv{0, 100000};
        while (!stop)
            libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    stop = true;
    // Wakes the thread from its wait; stop is already set, so it leaves the loop instead of
    // waiting again. The join has to come before libusb_exit, because the thread uses ctx.
    libusb_interrupt_event_handler(ctx);
    events.join();
    std::printf("idle event thread, 1 s:                   %8.2f s CPU\n", cpuSeconds() - cpu0);

    libusb_release_interface(h, 0);
    libusb_close(h);
    libusb_exit(ctx);
    return 0;
}
