// What poll() reports on a board's device node.
//
// umockdev makes device nodes regular files, which poll() always reports
// ready, so a libusb event thread with an open handle spins on REAPURBNDELAY.
// Turning the node into a FIFO lets the emulation steer POLLOUT (the event
// libusb waits for on usbfs): the FIFO is kept full (not writable) while no
// URB can be reaped and is drained (writable) when one can.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace mvsim {

class NodeReadiness {
public:
    // Replaces the file at path by a FIFO and holds it open; null when that fails.
    static std::unique_ptr<NodeReadiness> makeFifo(const std::string& path);
    // Takes over the descriptor of a FIFO that holds capacity bytes.
    NodeReadiness(int fifoFd, std::size_t capacity);
    ~NodeReadiness();
    NodeReadiness(const NodeReadiness&) = delete;
    NodeReadiness& operator=(const NodeReadiness&) = delete;

    void set(bool ready);

private:
    int fd_;
    std::vector<char> chunk_; // the FIFO's capacity: one call fills or drains it
    bool ready_ = true;
};

} // namespace mvsim
