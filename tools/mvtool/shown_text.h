// Strings that come from a board (serial, derivate info, user id) shown as
// text: a board's bytes must not drive the terminal.  Control characters
// (C0, DEL, C1) and bytes that are not UTF-8 become escapes; printable
// UTF-8 stays as it is.
#pragma once

#include <string>

namespace mvtool {

// "rig" ESC "[31m" -> "rig\x1b[31m", the ESC written as the four characters
// \x1b; a backslash becomes "\\", so that every escape reads back one way.
std::string shownText(const std::string& bytes);

} // namespace mvtool
