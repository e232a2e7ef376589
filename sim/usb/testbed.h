// A umockdev testbed with virtual boards on bus 001, each with its sysfs
// entry and its emulated usbfs node, so that the real libusb finds and drives
// them.  Used in-process by the test fixture (the process runs with the
// umockdev preload) and by the launcher morvane-sim (the served program runs
// with the preload, the testbed stays in the launcher).
//
// Boards live as on a real bus: each sits on a port of the root hub of its
// speed (board i on port i + 1: "1-<i+1>" at SuperSpeed, "2-<i+1>" on the
// USB 2.0 bus at High Speed) and gets a device address when it arrives.
// The root hubs are devices too ("usb1", "usb2", address 1, see
// root_hub.h), with a port per board on either.  A
// board that leaves (unplug(), an unplug fault, a boot loader starting its
// firmware) loses its sysfs entry and device node, and a udev "remove" event
// is sent; its clients' transfers fail with ENODEV.  When it comes back
// (plug(), the replug delay, the end of the re-enumeration) it has a new
// address and a udev "add" event announces it; after a replug it has been
// without power (see Options::replugKeepsState).  Boards may be added at run
// time as well.  A thread of the testbed carries out what the boards ask for.
//
// One testbed at a time per process (umockdev keeps its root in
// $UMOCKDEV_DIR); a new one after the old one is gone is fine, so every test
// can have fresh boards.  The members may be called from any thread.
#pragma once

#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "glib_ptr.h"
#include "root_hub.h"
#include "sysfs_record.h"
#include "trace.h"

namespace mvsim {

class UsbfsDevice;

class Testbed {
public:
    struct Options {
        // Device nodes as FIFOs, so that poll() sleeps while nothing can be
        // reaped (see node_readiness.h); false gives umockdev's plain files.
        bool fifoNodes = true;
        // A boot-loader board told to start an image leaves the bus at once
        // and comes back this much later as a firmware board.
        std::chrono::milliseconds reenumerate{500};
        // A board taken off the bus by an unplug fault comes back after this
        // long, the same board; none: it stays away until plug().
        std::optional<std::chrono::milliseconds> replug;
        // A board plugged in again (plug(), the replug delay) has been
        // without power: it comes back as at power-up (Board::powerCycle),
        // and one whose firmware came through its boot loader comes back as
        // that boot loader.  True: it comes back as it left, state and all.
        bool replugKeepsState = false;
        // What the boot-loader board at this index comes back as; none: a
        // default firmware board.
        std::function<BoardConfig(std::size_t index)> firmwareBoard;
        // Told what goes wrong on the testbed's thread (it has no caller).
        std::function<void(const std::string&)> onError;
    };

    Testbed();
    explicit Testbed(Options options);
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Adds a board on the next free port with the next device address.
    Board& addBoard(const BoardConfig& config = {});
    // The board now at index: after a re-enumeration, the firmware board.
    // References stay valid while the testbed lives.
    Board& board(std::size_t index);
    std::size_t size() const;
    // Device node of a board, e.g. "/dev/bus/usb/001/002", also while it is away.
    std::string devnode(std::size_t index) const;
    bool present(std::size_t index) const;

    // The board leaves the bus now / comes back now with a new address.
    // Nothing happens when it is away already / present already.
    void unplug(std::size_t index);
    void plug(std::size_t index);

    // Nodes of boards that left, kept to answer ENODEV to the programs that
    // still have them open, until the last of them closes its descriptor.
    std::size_t retiredNodes() const;
    // True while some program has a device node open, that of a board that
    // left included.
    bool nodesHeld() const;

    // The entry address a boot-loader board at index was told to start.
    std::optional<uint32_t> firmwareStart(std::size_t index) const;

    // pcap capture of every URB of every board (see trace.h).
    void startTrace(const std::string& path, std::size_t dataCap = Trace::DataCap);
    void stopTrace();

    // The testbed's root directory (the value of $UMOCKDEV_DIR).
    std::string rootDir() const;

private:
    struct Slot;
    struct Retired;
    struct Hub;
    void addRootHub(uint16_t bus);
    // Puts a device on the bus as umockdev's device of record, its node
    // served from board; its sysfs entry is the caller's to add to.
    std::unique_ptr<UsbfsDevice> serve(Board& board, const Placement& where, const std::string& record);
    Hub& hubOf(uint16_t bus);
    void attach(Slot& slot);
    void detach(Slot& slot);
    void retire(std::unique_ptr<UsbfsDevice> device, std::string devnode);
    void powerUp(Slot& slot);
    void startFirmware(Slot& slot, std::size_t index);
    unsigned nextDevnum(uint16_t bus);
    void lifecycle(std::stop_token stop);
    void serveBoards();

    Options options_;
    GObjectPtr<UMockdevTestbed> testbed_;
    std::string root_;
    Trace trace_;
    mutable std::mutex mutex_; // guards the members below and every testbed_ call
    std::vector<std::unique_ptr<Hub>> hubs_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Retired> retired_;
    std::map<uint16_t, unsigned> lastDevnum_; // per bus; none given yet: 1, the root hub's
    std::condition_variable_any wake_;
    std::atomic<bool> woken_{false};
    std::jthread thread_; // last: stopped and joined first
};

} // namespace mvsim
