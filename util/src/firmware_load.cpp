#include "firmware_load.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "board_watch.h"
#include "fx3device.h"
#include "image_file.h"
#include "libusb10.h"
#include "usb_session.h"

namespace mvu {
namespace {

// The driver's device on the port, or null.
std::shared_ptr<UsbDevice> deviceAt(const MvuBoard& board)
{
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(_ctx, &list);
    std::shared_ptr<UsbDevice> found;
    for (ssize_t i = 0; i < count && !found; ++i) {
        uint8_t ports[8];
        const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
        // The address counts too: a board replugged since the listing keeps its port path but gets
        // a new address, so it is not taken.
        if (libusb_get_bus_number(list[i]) == board.bus && libusb_get_device_address(list[i]) == board.address &&
            portPath(board.bus, ports, depth) == board.port_path)
            found = std::make_shared<LibUsb10Device>(list[i]);
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return found;
}

} // namespace

MvuBoard loadFirmware(const FirmwareLoad& load)
{
    try {
        mvfw::readImage(load.path, load.checked); // before a board is touched
    } catch (const mvfw::ImageRefused& refused) {
        throw std::runtime_error(std::string(refused.what()) + "; a forced load sends it anyway");
    }
    BoardWatch watch(load.firmware); // before the load: the arrival is never missed
    MvuBoard loader{};
    {
        UsbSession session;
        const auto loaders = listBoards(session.context(), load.loader);
        if (load.index < 0 || load.index >= static_cast<int>(loaders.size()))
            throw std::runtime_error("no boot-loader board " + std::to_string(load.index) + " (" +
                                     std::to_string(loaders.size()) + " found)");
        loader = loaders[static_cast<std::size_t>(load.index)];
    }
    {
        // A share of the driver's context: the application may start, use and
        // end the layer meanwhile, and the context outlives neither.
        const UsbDevice::LayerShare share;
        const auto device = deviceAt(loader);
        if (!device)
            throw std::runtime_error(std::string("the boot-loader board on ") + loader.port_path + " left the bus");
        device->open();
        try {
            Fx3Device(device).downloadFx3Firmware(load.path);
        } catch (...) {
            device->close();
            throw;
        }
        device->close();
    }
    if (load.timeoutMs == 0)
        return loader;
    const auto deadline = load.timeoutMs < 0 ? BoardWatch::Clock::time_point::max()
                                             : BoardWatch::Clock::now() + std::chrono::milliseconds(load.timeoutMs);
    while (const auto event = watch.next(deadline))
        if (event->arrived && std::strcmp(event->board.port_path, loader.port_path) == 0)
            return event->board;
    throw NotBack(std::string("the board on ") + loader.port_path + " did not come back with its firmware within " +
                             std::to_string(load.timeoutMs) + " ms");
}

} // namespace mvu
