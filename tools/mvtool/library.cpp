#include "library.h"

#include <libusb.h>

#include <memory>

#include <morvane.h>

#include "numbers.h"

namespace mvtool {

void check(int result, const std::string& action)
{
    if (result == 0)
        return;
    std::string text(MV_TEXT_BUFFER_SIZE, '\0');
    MvGetLastErrorText(result, text.data());
    text.resize(text.find('\0'));
    throw LibraryError(action + ": " + text);
}

Library::Library(const GlobalOptions& options) : options_(options)
{
    MvSetLogLevel(options.verbose ? 3 : 0);
    check(MvInit(), "starting the USB layer");
}

Library::~Library()
{
    MvCleanup();
}

int Library::enumerate()
{
    int count = 0;
    check(MvEnumerate(options_.vendorId, options_.productId, &count),
          "listing boards " + usbIds(options_.vendorId, options_.productId));
    return count;
}

Board::Board(Library& library, int index) : index_(index)
{
    const std::string what = "opening board " + std::to_string(index);
    check(MvOpen(index, &handle_), what);
    if (library.options().timeoutGiven) {
        const int result = MvSetTimeout(handle_, library.options().timeoutMs);
        if (result != 0) {
            MvClose(handle_);
            check(result, "setting the time-out of board " + std::to_string(index));
        }
    }
}

Board::~Board()
{
    MvClose(handle_);
}

std::string Board::serial() const
{
    std::string text(MV_TEXT_BUFFER_SIZE, '\0');
    check(MvGetSerialNumber(handle_, text.data()), "reading the serial number of board " + std::to_string(index_));
    text.resize(text.find('\0'));
    return text;
}

namespace {

std::string textRecord(int (*get)(int, char*), const Board& board, const char* name)
{
    std::string text(MV_TEXT_BUFFER_SIZE, '\0');
    check(get(board.handle(), text.data()),
          std::string("reading the ") + name + " of board " + std::to_string(board.index()));
    text.resize(text.find('\0'));
    return text;
}

} // namespace

Identity readIdentity(const Board& board)
{
    Identity identity;
    identity.index = board.index();
    const std::string of = " of board " + std::to_string(board.index());
    identity.serial = board.serial();
    int third = 0;
    check(MvGetFirmwareVersion(board.handle(), &identity.firmwareMajor, &identity.firmwareMinor, &third),
          "reading the firmware version" + of);
    check(MvGetDerivateId(board.handle(), &identity.derivateId), "reading the derivate id" + of);
    identity.derivateInfo = textRecord(MvGetDerivateInfo, board, "derivate info");
    identity.userId = textRecord(MvGetUserId, board, "user id");
    return identity;
}

int attachedBoards(uint16_t vendorId, uint16_t productId)
{
    libusb_context* raw = nullptr;
    if (libusb_init(&raw) != 0)
        throw LibraryError("counting attached boards: libusb could not start");
    const std::unique_ptr<libusb_context, decltype(&libusb_exit)> context(raw, libusb_exit);
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &devices);
    if (count < 0)
        throw LibraryError(std::string("counting attached boards: ") + libusb_error_name(static_cast<int>(count)));
    const auto freeList = [](libusb_device** list) { libusb_free_device_list(list, 1); };
    const std::unique_ptr<libusb_device*, decltype(freeList)> list(devices, freeList);
    int matching = 0;
    for (ssize_t i = 0; i < count; ++i) {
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
    if (text.empty()) {
        choice.index = 0;
    } else if (text.rfind("serial=", 0) == 0) {
        choice.serial = text.substr(7);
    } else if (const auto index = parseNumber(text, 0x7fffffff)) {
        choice.index = static_cast<int>(*index);
    } else {
        throw UsageError("'" + text + "' is neither an index nor serial=TEXT");
    }
    return choice;
}

std::unique_ptr<Board> openSelectedBoard(Library& library)
{
    const DeviceChoice choice = parseDeviceChoice(library.options().device);
    const int count = library.enumerate();
    if (choice.index) {
        if (*choice.index >= count)
            throw LibraryError("opening board " + std::to_string(*choice.index) + ": " + std::to_string(count) +
                               " board(s) found");
        return std::make_unique<Board>(library, *choice.index);
    }
    std::string found;
    for (int index = 0; index < count; ++index) {
        auto board = std::make_unique<Board>(library, index);
        const std::string serial = board->serial();
        if (serial == *choice.serial)
            return board;
        found += (found.empty() ? "" : ", ") + serial;
    }
    throw LibraryError("selecting the board with serial " + *choice.serial + ": not found among " +
                       std::to_string(count) + " board(s)" + (found.empty() ? "" : " (" + found + ")"));
}

} // namespace mvtool
