#include "board_access.h"

namespace mvtool {

std::string accessCause(MvuAccess access)
{
    switch (access) {
    case MVU_ACCESS_NO_PERMISSION:
        return "no permission on its device node: join the group plugdev, which the udev rules (package "
               "morvane-udev) give the boards: sudo usermod -aG plugdev $USER, then log in again; or run as root";
    case MVU_ACCESS_CLAIMED:
        return "claimed by another process: another program holds it; end that program or choose another board";
    case MVU_ACCESS_GONE:
        return "gone: it left the bus; plug it in again";
    case MVU_ACCESS_USABLE:
        break;
    }
    return "";
}

std::string whyNotOpened(const MvuBoard& place)
{
    // An empty cause means the state itself explains nothing, which leaves the failed open as the
    // reason.
    const std::string cause = accessCause(place.access);
    return cause.empty() ? "it did not answer when opened (-v shows the library's lines)" : cause;
}

std::string causeOfFailedOpen(const std::string& libraryText)
{
    const auto names = [&libraryText](const char* error) { return libraryText.find(error) != std::string::npos; };
    if (names("LIBUSB_ERROR_ACCESS"))
        return accessCause(MVU_ACCESS_NO_PERMISSION);
    if (names("LIBUSB_ERROR_BUSY"))
        return accessCause(MVU_ACCESS_CLAIMED);
    if (names("LIBUSB_ERROR_NO_DEVICE"))
        return accessCause(MVU_ACCESS_GONE);
    return "";
}

} // namespace mvtool
