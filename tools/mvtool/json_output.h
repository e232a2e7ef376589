// JSON results, written with nlohmann-json: always valid UTF-8, and ASCII
// only, so that bytes a board reports that are not UTF-8 cannot break a
// script's parser (they become U+FFFD, as the Python binding decodes them).
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

namespace mvtool {

// Keys stay in the order the tool writes them.
using Json = nlohmann::ordered_json;

// One document and a newline.
void writeJson(std::ostream& out, const Json& document);

} // namespace mvtool
