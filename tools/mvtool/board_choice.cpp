/*
 * Decides which board a command opens. The -d text is parsed first, then the library enumerates,
 * and a serial or index leads straight to an open. Without -d the enumeration is compared with a
 * separate libusb count, which also sees boards the library left out, and anything but a single
 * openable board ends in an error that says what was found. Indexes refer to the enumeration just
 * made, so enumerate() has to come before a Board is constructed.
 */
#include "board_choice.h"

#include <libusb.h>

#include "numbers.h"

namespace mvtool {

int attachedBoards(uint16_t vendorId, uint16_t productId)
{
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0)
        throw LibraryError("counting attached boards: libusb could not start");
    // Declared before the list guard below, so it is destroyed after it: the device list must be
    // freed while its context still exists.
    const std::unique_ptr<libusb_context, decltype(&libusb_exit)> context(raw, libusb_exit);
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &devices);
    if (count < 0)
        throw LibraryError(std::string("counting attached boards: ") + libusb_error_name(static_cast<int>(count)));
    // The 1 also drops the reference the list holds on each device; nothing here keeps a device
    // beyond the count.
    const auto freeList = [](libusb_device** list) { libusb_free_device_list(list, 1); };
    const std::unique_ptr<libusb_device*, decltype(freeList)> list(devices, freeList);
    int matching = 0;
    for (ssize_t i = 0; i < count; ++i) {
        // A device whose descriptor cannot be read is passed over and does not fail the count.
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) == 0 && descriptor.idVendor == vendorId &&
            descriptor.idProduct == productId)
            ++matching;
    }
    return matching;
}

DeviceChoice parseDeviceChoice(const std::string& text)
{
    DeviceChoice choice;
    if (text.empty())
        return choice;
    // rfind with position 0 matches only at the start of the text, and 7 is the length of
    // "serial=". The prefix is tested before the number, so "serial=12" selects the serial 12 and
    // "12" selects the index 12.
    if (text.rfind("serial=", 0) == 0)
        choice.serial = text.substr(7);
    else if (const auto index = parseNumber(text, 0x7fffffff))
        choice.index = static_cast<int>(*index);
    else
        throw UsageError("'" + text + "' is neither an index nor serial=TEXT");
    return choice;
}

namespace {

// "0 (MV000001), 1 (MV000002), 1 in use": what -d may name.
std::string choices(Library& library, int count, int attached)
{
    std::string text;
    for (int index = 0; index < count; ++index) {
        std::string serial = "cannot be opened";
        try {
            // The temporary Board lasts for this one statement, so the boards are opened one at a
            // time just to learn their serials.
            serial = Board(library, index).serial();
        } catch (const LibraryError&) {
            // Taken since the enumeration: listed without its serial.
        }
        text += (text.empty() ? "" : ", ") + std::to_string(index) + " (" + serial + ")";
    }
    // With 2 boards on the bus and 1 enumerated, the text ends in "1 in use by another program".
    if (attached > count)
        text += (text.empty() ? "" : ", ") + std::to_string(attached - count) + " in use by another program";
    return text;
}

std::string noBoardText(const GlobalOptions& options)
{
    std::string text = "no board with ids " + usbIds(options.vendorId, options.productId) + " found";
    if (const int loaders = attachedBoards(options.vendorId, DefaultBootLoaderProductId); loaders > 0)
        text += "; " + std::to_string(loaders) + " boot-loader board(s) " +
                usbIds(options.vendorId, DefaultBootLoaderProductId) +
                " wait for firmware: mvtool load-fw IMAGE";
    return text;
}

std::unique_ptr<Board> openBySerial(Library& library, int count, const std::string& wanted)
{
    std::string found;
    for (int index = 0; index < count; ++index) {
        // A board that does not match is released at the end of its round, before the next index
        // is opened; the matching one is returned still open.
        auto board = std::make_unique<Board>(library, index);
        const std::string serial = board->serial();
        if (serial == wanted)
            return board;
        found += (found.empty() ? "" : ", ") + serial;
    }
    throw LibraryError("selecting the board with serial " + wanted + ": not found among " + std::to_string(count) +
                       " board(s)" + (found.empty() ? "" : " (" + found + ")"));
}

} // namespace

std::unique_ptr<Board> openSelectedBoard(Library& library)
{
    const GlobalOptions& options = library.options();
    const DeviceChoice choice = parseDeviceChoice(options.device);
    const int count = library.enumerate();
    if (choice.serial)
        return openBySerial(library, count, *choice.serial);
    if (choice.index) {
        // Indexes start at 0, so with 2 boards found 0 and 1 are accepted and 2 is refused.
        if (*choice.index >= count)
            throw LibraryError("opening board " + std::to_string(*choice.index) + ": " + std::to_string(count) +
                               " board(s) found");
        return std::make_unique<Board>(library, *choice.index);
    }
    // A board held elsewhere still counts: without it the list would shift.
    const int attached = std::max(count, attachedBoards(options.vendorId, options.productId));
    if (attached > 1)
        throw UsageError(std::to_string(attached) + " boards with ids " + usbIds(options.vendorId, options.productId) +
                         ": choose one with -d INDEX or -d serial=TEXT: " + choices(library, count, attached));
    if (attached == 0)
        throw LibraryError(noBoardText(options));
    // Reached with one board on the bus that the enumeration left out. Without this test index 0
    // would be opened although the library lists nothing.
    if (count == 0)
        throw LibraryError("opening the board with ids " + usbIds(options.vendorId, options.productId) +
                           ": it is attached but could not be opened");
    return std::make_unique<Board>(library, 0);
}

} // namespace mvtool
