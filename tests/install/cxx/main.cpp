// Opens every board with the default ids through the exported classes,
// prints its serial number and checks a register round trip.  Its folder of
// headers, searched first, holds files named like the library's own.
#include <cstdio>
#include <exception>
#include <memory>

#include <global.h>
#include <morvane-1.0/fx3device.h>
#include <morvane-1.0/libusb10.h>
#include <morvane.h>

#ifndef APP_OWN_GLOBAL
#error "<global.h> is not the application's own"
#endif

int main()
{
    try {
        UsbDevice::init();
        const auto devices = UsbDevice::enumerate(0x04b4, 0x00f1);
        std::printf("header %d.%d.%d, %zu board(s)\n", MV_VERSION_MAJOR, MV_VERSION_MINOR, MV_VERSION_PATCH,
                    devices.size());
        int failures = devices.empty() ? 1 : 0;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            Fx3Device board(devices[i]);
            board.usbDevice->open();
            const uint32_t written = 0x5eed0000u + static_cast<uint32_t>(i);
            board.writeRegister(0x20, written);
            const uint32_t read = board.readRegister(0x20);
            std::printf("serial %s: register 0x20 = 0x%08x\n", board.getSerialNumber().c_str(), read);
            failures += read != written;
            board.usbDevice->close();
        }
        UsbDevice::deInit();
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "cxx_consumer: %s\n", failure.what());
        return 1;
    }
}
