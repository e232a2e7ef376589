// usbfs emulation: serves the usbdevfs ioctls that libusb issues on one
// board's device node (through umockdev's preload) from an mvsim::Board.
//
// Every call arrives on the board's own server thread (ioctl_server.h), for
// every client connection (one per open file descriptor, in this process or
// another), and must never block: URBs that cannot complete yet stay queued
// and are looked at again when the client reaps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "board.h"
#include "ioctl_server.h"
#include "link_pace.h"
#include "node_readiness.h"
#include "trace.h"

namespace mvsim {

// The capabilities reported to libusb.  With these libusb sends every
// transfer as one URB (a 16 MiB transfer is one ioctl round trip).
inline constexpr uint32_t UsbfsCapabilities = 0x01 /*ZERO_PACKET*/ | 0x02 /*BULK_CONTINUATION*/ |
                                              0x04 /*NO_PACKET_SIZE_LIM*/ | 0x08 /*BULK_SCATTER_GATHER*/ |
                                              0x10 /*REAP_AFTER_DISCONNECT*/;

class UsbfsDevice : private IoctlServer::Handler {
public:
    // Serves the node whose preload socket is socketPath until destroyed.
    // board and trace must outlive the device.  readiness may be null.
    UsbfsDevice(Board& board, uint16_t busnum, uint8_t devnum, Trace& trace,
                std::unique_ptr<NodeReadiness> readiness, const std::string& socketPath);
    ~UsbfsDevice() override;
    UsbfsDevice(const UsbfsDevice&) = delete;
    UsbfsDevice& operator=(const UsbfsDevice&) = delete;

    // The board left the bus: every pending and later URB of every client
    // fails with ENODEV, as on a device node whose device is gone.
    void unplug();
    // Told (on the server thread) when an operation found the board
    // unplugged by a fault, so that the bus takes it off at once.
    void watchUnplug(std::function<void()> watcher);

    // Told whether any interface is claimed (by a client, or by the other
    // process a busy answer of the board stands for), whenever that changes;
    // called on the server thread.
    void watchClaims(std::function<void(bool claimed)> watcher);

    // Told (on the server thread) the configuration a program set through
    // usbfs (0: unconfigured), as the kernel then shows it in sysfs.
    void watchConfiguration(std::function<void(uint8_t configuration)> watcher);

    // Interface 0 is bound to this kernel driver for good (a hub's "hub"):
    // claims answer EBUSY and GETDRIVER names it, as the kernel answers while
    // one of its drivers holds the interface.
    void bindKernelDriver(std::string driver);

    // True when no program has the node open any more (from any thread).
    bool idle();
    // True when every URB submitted has been reaped (from any thread).
    bool settled();

private:
    struct Urb;
    struct Connection;
    struct WakeTarget;
    using ClientRef = std::shared_ptr<IoctlClient>;

    void ioctl(const ClientRef& client) override;
    void disconnected(IoctlClient& client) override;
    Connection& connection(IoctlClient& client);

    bool connected(const Connection* conn) const;
    void claim(const ClientRef& client, Connection& conn, unsigned interface);
    void release(IoctlClient& client, Connection& conn, unsigned interface);
    void submit(IoctlClient& client, Connection& conn);
    // True when it completed the client (a URB or ENODEV), false when nothing is ready.
    bool reap(IoctlClient& client, Connection& conn);
    void discard(IoctlClient& client, Connection& conn);
    void progress(Connection& conn);
    void finish(Connection& conn, std::unique_ptr<Urb> urb, int status, std::size_t actual);
    UsbStatus ask(Urb& urb, std::size_t& actual);
    bool waitingFor(bool control) const;
    std::size_t discarded(const Urb& urb);
    // The board's FPGA model answered: look at pending URBs again.
    void modelAnswered();
    // True when the oldest completed URB has crossed the bus.
    static bool arrived(const Connection& conn);
    void traceUrb(const Urb& urb, char kind, int status, std::size_t length, bool withData);
    void traceUnreaped(const Connection& conn);
    // The usbfs calls on the device's state (usbfs_device_calls.cpp): false
    // when the request is none of them.
    bool deviceCall(IoctlClient& client, Connection& conn);
    void setConfiguration(IoctlClient& client);
    void setInterface(IoctlClient& client, Connection& conn);
    void getDriver(IoctlClient& client);
    void driverIoctl(IoctlClient& client);
    // A request the kernel makes of the device for a usbfs call: it reaches
    // the board, and the trace shows it as usbmon would.
    UsbStatus kernelRequest(const Setup& setup);
    int clearHalt(uint8_t endpoint); // errno
    void traceKernelRequest(uint64_t id, char kind, const Setup& setup, int status);
    // The interface's claim goes, as when its owner released it.
    UsbStatus dropClaim(unsigned interface);
    void retryEvery1ms(std::function<bool()> attempt);
    void updateReadiness();
    void tellClaims();
    bool gone() const;

    Board& board_;
    const uint16_t busnum_;
    const uint8_t devnum_;
    Trace& trace_;
    std::unique_ptr<NodeReadiness> readiness_;
    // Touched only on the server thread.
    LinkPace pace_;
    std::map<IoctlClient*, std::unique_ptr<Connection>> connections_;
    std::map<unsigned, Connection*> claims_;   // interface -> owner, across all connections
    bool recheckScheduled_ = false;
    std::function<void(bool)> claimWatcher_;
    std::function<void()> unplugWatcher_;
    std::function<void(uint8_t)> configurationWatcher_;
    bool unplugged_ = false;
    bool heldElsewhere_ = false; // the board refused a claim as busy
    std::string kernelDriver_;   // bound to interface 0 for good; empty: none
    bool toldClaimed_ = false;
    uint64_t kernelRequests_ = 0; // numbers the URBs of kernelRequest() in the trace
    // Last: it stops (its thread joins) before the members above go.
    std::unique_ptr<IoctlServer> server_;
    // What the board's model thread reaches; cleared before server_ stops.
    std::shared_ptr<WakeTarget> wakeTarget_;
};

} // namespace mvsim
