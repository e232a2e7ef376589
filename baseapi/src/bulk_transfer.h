// One bulk transfer submitted to libusb and waited for by its own caller.
// It gives what libusb_bulk_transfer gives (the same codes, the same
// time-out from its submission), but a caller may have several in flight,
// and waiting goes through the event-waiter protocol (event_wait.h).
#pragma once

#include <memory>

#include <libusb.h>

#include "event_wait.h"

namespace mv {

class BulkTransfer {
public:
    // Raises std::bad_alloc when libusb has no memory for it.
    BulkTransfer();
    // One still in flight is cancelled and waited for: libusb writes into
    // its buffer until it has completed.
    ~BulkTransfer();
    BulkTransfer(const BulkTransfer&) = delete;
    BulkTransfer& operator=(const BulkTransfer&) = delete;

    // libusb_submit_transfer's result: 0, or an error and nothing in flight.
    int submit(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
               unsigned int timeout);
    // Waits for the submitted transfer; returns libusb_bulk_transfer's
    // result for it (0 or a LIBUSB_ERROR code).
    int wait();
    // Bytes moved by the transfer last waited for.
    int transferred() const;
    // Cancels a transfer in flight and waits until libusb has let go of it.
    void abandon();

private:
    struct Free {
        void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
    };
    static void LIBUSB_CALL completed(libusb_transfer* transfer);

    std::unique_ptr<libusb_transfer, Free> transfer_;
    libusb_context* context_ = nullptr;
    Completion completion_;
    bool inFlight_ = false;
};

} // namespace mv
