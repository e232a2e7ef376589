// A umockdev testbed with N virtual boards on bus 001, each with its sysfs
// entry and its emulated usbfs node, so that the real libusb finds and drives
// them.  Used in-process by the test fixture (the process runs with the
// umockdev preload) and by the launcher morvane-sim (the served program runs
// with the preload, the testbed stays in the launcher).
//
// Make the testbed and add the boards before libusb_init: libusb reads the
// bus at init.  One testbed at a time per process (umockdev keeps its root
// in $UMOCKDEV_DIR); a new one after the old one is gone is fine, so every
// test can have fresh boards.
#pragma once

#include <umockdev.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "glib_ptr.h"
#include "trace.h"

namespace mvsim {

class UsbfsDevice;

inline constexpr uint16_t TestbedBus = 1;

class Testbed {
public:
    struct Options {
        // Device nodes as FIFOs, so that poll() sleeps while nothing can be
        // reaped (see node_readiness.h); false gives umockdev's plain files.
        bool fifoNodes = true;
    };

    Testbed();
    explicit Testbed(Options options);
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Adds a board as the next device of bus 001 (device numbers from 2).
    Board& addBoard(const BoardConfig& config = {});
    Board& board(std::size_t index);
    std::size_t size() const;
    // Device node of a board, e.g. "/dev/bus/usb/001/002".
    std::string devnode(std::size_t index) const;

    // pcap capture of every URB of every board (see trace.h).
    void startTrace(const std::string& path);
    void stopTrace();

    // The testbed's root directory (the value of $UMOCKDEV_DIR).
    std::string rootDir() const;

private:
    struct Slot;
    Options options_;
    GObjectPtr<UMockdevTestbed> testbed_;
    Trace trace_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

} // namespace mvsim
