// Waiting for transfers on the process-wide libusb context without a thread
// of the library's own: whichever waiting caller takes libusb's event lock
// handles the events of every board (libusb_try_lock_events,
// libusb_event_handling_ok, libusb_handle_events_locked,
// libusb_unlock_events), and completes the others' transfers on the way.
//
// libusb wakes the callers sleeping in libusb_wait_for_event only when the
// event lock is given up, so a caller whose transfer another has completed
// would sleep until that one's own transfer is done, or the lock would have
// to pass at every event.  Here each waiting caller sleeps on its own
// Completion instead: the callback wakes exactly the caller whose transfer
// it completed, and a caller that gives up the event lock wakes one caller
// still waiting, which takes it over.
#pragma once

#include <atomic>
#include <condition_variable>

#include <libusb.h>

namespace mv {

// What a transfer's callback tells its waiting caller.
class Completion {
public:
    // Before the transfer is submitted.
    void reset() { done_.store(false, std::memory_order_relaxed); }
    // The transfer can no longer complete (its submission failed).
    void abandon() { done_.store(true, std::memory_order_relaxed); }
    // From the transfer's callback: wakes the caller.  The caller may free
    // the Completion as soon as this returns.
    void signal();
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Wakes the caller to take the event lock over.
    void handOver() { woken_.notify_one(); }

private:
    friend int waitForEvents(libusb_context* context, Completion& completion);
    std::atomic<bool> done_{true};
    std::condition_variable woken_;
};

// Handles or waits for events until completion is signalled.  Returns 0
// then, or the error of libusb's event handling with the completion still
// pending: the caller cancels its transfer and waits again.
int waitForEvents(libusb_context* context, Completion& completion);

} // namespace mv
