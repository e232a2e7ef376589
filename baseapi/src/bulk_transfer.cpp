#include "bulk_transfer.h"

#include <new>

#include "libusb10.h"

namespace mv {
namespace {

// libusb_bulk_transfer's result for a completed transfer.
int resultOf(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_CANCELLED: return LIBUSB_ERROR_IO;
    }
    return LIBUSB_ERROR_OTHER;
}

} // namespace

BulkTransfer::BulkTransfer() : transfer_(libusb_alloc_transfer(0))
{
    if (!transfer_)
        throw std::bad_alloc();
}

BulkTransfer::~BulkTransfer()
{
    abandon();
}

void LIBUSB_CALL BulkTransfer::completed(libusb_transfer* transfer)
{
    // The last touch: once signalled, the waiting caller may free the transfer.
    static_cast<BulkTransfer*>(transfer->user_data)->completion_.signal();
}

int BulkTransfer::submit(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                         unsigned int timeout)
{
    libusb_fill_bulk_transfer(transfer_.get(), handle, endpoint, data, length, completed, this, timeout);
    context_ = _ctx;
    // Cleared before: another thread's event handling may complete it at once.
    completion_.reset();
    const int result = libusb_submit_transfer(transfer_.get());
    inFlight_ = result == 0;
    if (!inFlight_)
        completion_.abandon();
    return result;
}

int BulkTransfer::wait()
{
    // As libusb's own synchronous calls do: a failure of event handling
    // cancels the transfer, whose completion then ends the wait.
    while (waitForEvents(context_, completion_) < 0)
        libusb_cancel_transfer(transfer_.get());
    inFlight_ = false;
    return resultOf(transfer_->status);
}

int BulkTransfer::transferred() const
{
    return transfer_->actual_length;
}

void BulkTransfer::abandon()
{
    if (!inFlight_)
        return;
    libusb_cancel_transfer(transfer_.get());
    wait();
}

} // namespace mv
