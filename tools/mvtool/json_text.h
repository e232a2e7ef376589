// The little JSON the tool writes: quoted strings with escapes.
#pragma once

#include <string>

namespace mvtool {

// "text" with quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& text);

} // namespace mvtool
