#include "library.h"

#include <morvane.h>

#include "board_access.h"

#include "numbers.h"

namespace mvtool {

namespace {

std::string errorText(int result)
{
    std::string text(MV_TEXT_BUFFER_SIZE, '\0');
    MvGetLastErrorText(result, text.data());
    text.resize(text.find('\0'));
    return text;
}

} // namespace

void check(int result, const std::string& action)
{
    if (result != 0)
        throw LibraryError(action + ": " + errorText(result));
}

Library::Library(const GlobalOptions& options) : options_(options)
{
    MvSetLogLevel(options.verbose ? 3 : 0);
    // If this throws, the destructor does not run, so MvCleanup is called only after a successful
    // MvInit.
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
    if (const int result = MvOpen(index, &handle_); result != 0) {
        const std::string text = errorText(result);
        const std::string cause = causeOfFailedOpen(text);
        throw LibraryError("opening board " + std::to_string(index) + ": " + text + (cause.empty() ? "" : "; " + cause));
    }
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
    readIdentityInto(board, identity);
    return identity;
}

void readIdentityInto(const Board& board, Identity& identity)
{
    identity.index = board.index();
    const std::string of = " of board " + std::to_string(board.index());
    identity.serial = board.serial();
    int third = 0;
    check(MvGetFirmwareVersion(board.handle(), &identity.firmwareMajor, &identity.firmwareMinor, &third),
          "reading the firmware version" + of);
    check(MvGetDerivateId(board.handle(), &identity.derivateId), "reading the derivate id" + of);
    identity.derivateInfo = textRecord(MvGetDerivateInfo, board, "derivate info");
    identity.userId = textRecord(MvGetUserId, board, "user id");
}

} // namespace mvtool
