// A root hub of the virtual host controller, as Linux's xHCI driver shows
// one: device 1 of its bus, vendor 1d6b (Linux Foundation), product 0002
// (USB 2.0 root hub) or 0003 (USB 3.0 root hub), bcdDevice the kernel's
// version, a hub interface with one interrupt IN endpoint.  It answers the
// standard requests and the hub class requests (hub descriptor, hub and port
// status), each port connected where a board sits.  It is served as a board
// whose every request it answers (boardConfig()).
//
// Thread safety: the ports may change on one thread while a request is
// answered on another.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "board.h"

namespace mvsim {

class RootHub : public BoardResponder {
public:
    // superSpeed: the USB 3.0 root hub (ports at 5 Gbit/s); else the USB 2.0 one.
    explicit RootHub(bool superSpeed);

    // The board the emulation serves the hub's device node as: the hub's
    // ids and strings, with the hub answering every request.
    static BoardConfig boardConfig(const std::shared_ptr<RootHub>& hub);

    // bNbrPorts of the hub descriptor; ports beyond it answer no status.
    void setPorts(unsigned ports);
    // A board sits on port (1-based) now, or no longer.
    void setConnected(unsigned port, bool connected);

    // BoardResponder
    UsbStatus control(const Setup& setup, std::span<uint8_t> data, std::size_t& actual) override;
    UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, std::size_t& actual) override;
    UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> data, std::size_t& actual) override;
    UsbStatus clearHalt(uint8_t endpoint) override;
    void discarded(uint8_t endpoint) override;
    std::optional<std::vector<uint8_t>> descriptors() const override;
    void setWake(std::function<void()> wake) override;

private:
    std::optional<std::vector<uint8_t>> descriptor(uint16_t value) const;
    std::vector<uint8_t> hubDescriptor() const;
    std::optional<std::vector<uint8_t>> portStatus(unsigned port) const;

    const bool superSpeed_;
    const uint16_t kernelVersion_; // bcdDevice: the running kernel's major.minor in BCD
    const std::string manufacturer_;
    mutable std::mutex mutex_; // guards the ports
    unsigned ports_ = 0;
    std::set<unsigned> connected_;
};

} // namespace mvsim
