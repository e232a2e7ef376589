// Another process for the claim tests: claims interface 0 of the only board
// (the root hubs aside) in a libusb session of its own and exits with 0 or the positive libusb
// error number.  A program of its own because a forked copy of the threaded
// test process may find the umockdev preload's locks held for ever.
#include <libusb.h>

int main()
{
    int result = 1;
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0)
        return result;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    libusb_device* board = nullptr;
    unsigned boards = 0;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) == 0 && d.bDeviceClass != LIBUSB_CLASS_HUB) {
            board = list[i];
            ++boards;
        }
    }
    if (boards == 1) {
        libusb_device_handle* handle = nullptr;
        result = libusb_open(board, &handle);
        if (result == 0) {
            result = libusb_claim_interface(handle, 0);
            libusb_close(handle);
        }
    }
    if (list)
        libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return -result;
}
