// Why a board cannot be opened, and what to do about it, in the words a user
// reads: from the companion library's access state (found without touching
// the board) or from the libusb error in a failed open's text.
#pragma once

#include <string>

#include <morvane-util.h>

namespace mvtool {

// "no permission on its device node: install ..."; "" for a usable board.
std::string accessCause(MvuAccess access);

// Why a board the companion library lists was not among those the driver
// opened: its access state's cause, or, for a board that looked usable,
// that it did not answer.
std::string whyNotOpened(const MvuBoard& place);

// The cause a failed open's library text names (LIBUSB_ERROR_ACCESS, _BUSY,
// _NO_DEVICE), as accessCause words it; "" when it names none of them.
std::string causeOfFailedOpen(const std::string& libraryText);

} // namespace mvtool
