// LoopbackDevice: a UsbDevice that serves the board's block protocol from a
// flat memory in the same process, for benchmarks only.  It moves the bytes
// with one memcpy per data phase, as a DMA engine would, and waits a set time
// per transfer to stand in for the USB round trip.  The FPGA configuration
// requests answer "pin toggled" and the design is taken without a look.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libusb10.h"

namespace mvbench {

class LoopbackDevice : public UsbDevice {
public:
    static constexpr std::size_t PacketSize = 8192;
    static constexpr int OutEndpoint = 2;
    static constexpr int InEndpoint = 6;

    explicit LoopbackDevice(std::size_t memorySize);

    void open() override { opened = true; }
    void close() override { opened = false; }
    void vendor(bool in, unsigned char request, unsigned short value, unsigned short index, void* data,
                int length) override;
    void bulk(bool in, int endpoint, void* data, int length) override;
    void resetEndPoint(bool, int) override { wait(); }
    void resetDevice() override { wait(); }
    void setTimeout(int milliseconds) override { timeout = milliseconds; }
    int getTimeout() override { return timeout; }

    // Time every later transfer takes, in nanoseconds; 0 answers at once.
    void setLatency(long nanoseconds) { latency.store(nanoseconds); }
    // Mean time the waits since the last call really took, in nanoseconds
    // (0 without waits); starts counting anew.
    double takeMeanWait();

private:
    // A read the last header asked for, answered by the next bulk IN.
    struct PendingRead {
        uint32_t address = 0;
        std::size_t length = 0;
        bool fixed = false;
        bool due = false;
    };

    void wait() const;
    void receive(const uint8_t* bytes, std::size_t length);
    void answer(uint8_t* bytes, std::size_t length);
    uint8_t* at(uint32_t address, std::size_t length);

    std::vector<uint8_t> memory;
    PendingRead pending;
    // Between the InitB and the Done request the bulk OUT stream is a design.
    bool configuring = false;
    std::atomic<long> latency{0};
    mutable std::atomic<uint64_t> waitedNanoseconds{0};
    mutable std::atomic<uint64_t> waits{0};
    bool opened = false;
    int timeout = 1000;
};

} // namespace mvbench
