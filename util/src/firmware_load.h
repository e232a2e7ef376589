// Firmware for a boot-loader board, through the driver's exported classes,
// and the wait for the board to come back with its firmware.
#pragma once

#include <stdexcept>
#include <string>

#include "board_listing.h"
#include "morvane-util.h"

namespace mvu {

struct FirmwareLoad {
    IdFilter loader;   // ids of the boot-loader boards
    int index = 0;     // among them, by bus and port
    std::string path;  // the boot image
    IdFilter firmware; // ids the board comes back with
    int timeoutMs = 0; // 0: no wait; -1: no limit
    bool checked = true; // the image rules and the RAM size, besides the driver's own checks
};

// Checks the image (see mvfw::readImage), loads and starts it; then, unless timeoutMs is 0, waits for a board
// with the firmware ids on the boot loader's port and returns it.  Throws
// with the driver's text on failure, "timed out" text when it does not come.
// Without a wait the board returned is the boot loader as it was.
MvuBoard loadFirmware(const FirmwareLoad& load);

// The image was started, but the board did not come back in time.
struct NotBack : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace mvu
