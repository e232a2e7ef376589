// usbfs emulation: serves the usbdevfs ioctls that libusb issues on one
// board's device node (through umockdev's preload) from an mvsim::Board.
//
// Every call arrives on umockdev's single worker thread, for every client
// connection (one per open file descriptor, in this process or another), and
// must never block: URBs that cannot complete yet stay queued and are looked
// at again when the client reaps.
#pragma once

#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "board.h"
#include "glib_ptr.h"
#include "node_readiness.h"
#include "trace.h"

namespace mvsim {

// The capabilities reported to libusb.  With these libusb sends every
// transfer as one URB (a 16 MiB transfer is one ioctl round trip).
inline constexpr uint32_t UsbfsCapabilities = 0x01 /*ZERO_PACKET*/ | 0x02 /*BULK_CONTINUATION*/ |
                                              0x04 /*NO_PACKET_SIZE_LIM*/ | 0x08 /*BULK_SCATTER_GATHER*/ |
                                              0x10 /*REAP_AFTER_DISCONNECT*/;

class UsbfsDevice {
public:
    // board and trace must outlive the device.  readiness may be null.
    UsbfsDevice(Board& board, uint16_t busnum, uint8_t devnum, Trace& trace,
                std::unique_ptr<NodeReadiness> readiness);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice&) = delete;
    UsbfsDevice& operator=(const UsbfsDevice&) = delete;

    // The handler to attach to the device node.
    UMockdevIoctlBase* handler() const { return handler_.get(); }

    // The board left the bus: every pending and later URB of every client
    // fails with ENODEV, as on a device node whose device is gone.
    void unplug();
    // Told (on the worker thread, under the device's lock) when an operation
    // found the board unplugged by a fault, so that the bus takes it off at once.
    void watchUnplug(std::function<void()> watcher);

    // Told whether any interface is claimed (by a client, or by the other
    // process a busy answer of the board stands for), whenever that changes;
    // called under the device's lock on the worker thread.
    void watchClaims(std::function<void(bool claimed)> watcher);

    struct Guard;
    // The board's FPGA model answered: look at pending URBs again (on the worker).
    void modelAnswered();

private:
    struct Urb;
    struct Connection;
    struct ClientTie;
    struct Retry;

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static const char* tieKey();

    void dispatch(UMockdevIoctlClient* client);
    Connection& connection(UMockdevIoctlClient* client);
    void disconnected(UMockdevIoctlClient* client);

    bool connected(const Connection* conn) const;
    void claim(UMockdevIoctlClient* client, Connection& conn, unsigned interface);
    void release(UMockdevIoctlClient* client, Connection& conn, unsigned interface);
    void submit(UMockdevIoctlClient* client, Connection& conn);
    // True when it completed the client (a URB or ENODEV), false when nothing is ready.
    bool reap(UMockdevIoctlClient* client, Connection& conn);
    void discard(UMockdevIoctlClient* client, Connection& conn);
    void progress(Connection& conn);
    void finish(Connection& conn, std::unique_ptr<Urb> urb, int status, std::size_t actual);
    UsbStatus ask(Urb& urb, std::size_t& actual);
    bool waitingFor(bool control) const;
    void discarded(const Urb& urb);
    void traceUrb(const Urb& urb, char kind, int status, std::size_t length, bool withData);
    void retryEvery1ms(std::function<bool()> attempt);
    void updateReadiness();
    void tellClaims();
    bool gone() const;

    Board& board_;
    const uint16_t busnum_;
    const uint8_t devnum_;
    Trace& trace_;
    std::unique_ptr<NodeReadiness> readiness_;
    // Its lock guards the members below; taken by every call from the worker.
    std::shared_ptr<Guard> guard_;
    GObjectPtr<UMockdevIoctlBase> handler_;
    std::map<UMockdevIoctlClient*, std::unique_ptr<Connection>> connections_;
    std::map<unsigned, Connection*> claims_;   // interface -> owner, across all connections
    bool recheckScheduled_ = false;
    std::function<void(bool)> claimWatcher_;
    std::function<void()> unplugWatcher_;
    bool unplugged_ = false;
    bool heldElsewhere_ = false; // the board refused a claim as busy
    bool toldClaimed_ = false;
};

} // namespace mvsim
