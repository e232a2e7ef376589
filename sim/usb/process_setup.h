// Process-wide settings for serving virtual boards.
#pragma once

#include <string>

namespace mvsim {

inline constexpr const char* PreloadLibrary = "libumockdev-preload.so.0";
// Names another umockdev preload (a umockdev installed outside the loader's
// path), as a file name or path.
inline constexpr const char* PreloadVariable = "MORVANE_SIM_PRELOAD";

// Throughput tuning, inherited by threads and launched programs:
//  - the emulation allocates a fresh local copy of every URB buffer; keeping
//    glibc from mmap/munmap'ing (and page-faulting) them each time, also on
//    the boards' server threads (one arena, which honours the thresholds),
//    triples bulk speed;
//  - the preload sleeps usleep(0) after each ioctl, a real sleep with the
//    default 50 us timer slack; 1 ns makes it a yield.
void applyThroughputTuning();

// True when this process runs with the umockdev preload library.
bool preloaded();

// The umockdev preload library: $MORVANE_SIM_PRELOAD, else PreloadLibrary.
std::string preloadLibrary();

// LD_PRELOAD value with the umockdev preload in front of current (may be null).
std::string preloadValue(const char* current);

// Runs this program again with the preload, unless it already has it
// (libusb's open() and ioctl() must go through it).  Returns only on failure.
void reexecWithPreload(char** argv);

} // namespace mvsim
