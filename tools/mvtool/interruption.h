// SIGINT and SIGTERM while a command moves data: noted instead of ending the
// tool at once, so that the command stops at the end of a piece, says how far
// it came and exits 128 + the signal, as a shell reports a signal.  The
// handler serves one signal: a second one ends the tool as usual, for a
// transfer that never returns.
#pragma once

#include <signal.h>

#include <stdexcept>
#include <string>

namespace mvtool {

// Installs the handlers for its lifetime; the previous ones come back after.
// A signal that was ignored when the tool started (nohup, a background job
// of a script) stays ignored.
class InterruptionWatch {
public:
    InterruptionWatch();
    ~InterruptionWatch();
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

private:
    struct sigaction previous_[2] = {};
};

// The signal noted since a watch began, 0 when none.
int interruptingSignal();
// Readable once a signal is noted: for waits a signal must end, such as one
// for standard input, whichever thread the signal reached.
int interruptionDescriptor();

// "SIGINT", "SIGTERM"
std::string signalName(int signal);

// A command stopped by a signal: main prints its results so far and the text
// ("interrupted by SIGINT: " and how far it came), and exits 128 + signal.
struct Interrupted : std::runtime_error {
    Interrupted(int signal, const std::string& progress);
    int signal;
};

} // namespace mvtool
