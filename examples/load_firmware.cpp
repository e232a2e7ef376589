// Loads an FX3 firmware image into every board whose FX3 runs its USB boot
// loader (default 04b4:00f3), using the exported classes directly: no Mv
// function reaches a board in that mode.
//   morvane-load-firmware IMAGE [VID PID]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <morvane-1.0/fx3device.h>
#include <morvane-1.0/libusb10.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IMAGE [VID PID]\n", argv[0]);
        return 2;
    }
    const int vendor = argc > 3 ? static_cast<int>(std::strtol(argv[2], nullptr, 16)) : 0x04b4;
    const int product = argc > 3 ? static_cast<int>(std::strtol(argv[3], nullptr, 16)) : 0x00f3;
    int loaded = 0;
    try {
        UsbDevice::init();
        for (const auto& device : UsbDevice::enumerate()) {
            if (device->vendorId != vendor || device->productId != product)
                continue;
            device->open();
            Fx3Device board(device);
            board.downloadFx3Firmware(argv[1]);
            device->close();
            ++loaded;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "firmware download failed: %s\n", failure.what());
        UsbDevice::deInit();
        return 1;
    }
    UsbDevice::deInit();
    std::printf("loaded %s into %d boot-loader board(s)\n", argv[1], loaded);
    return loaded > 0 ? 0 : 1;
}
