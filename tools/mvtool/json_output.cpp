/*
 * Writes compact one-line JSON; the replace handler keeps dump from throwing on invalid UTF-8.
 */
#include "json_output.h"

namespace mvtool {

void writeJson(std::ostream& out, const Json& document)
{
    out << document.dump(-1, ' ', true, Json::error_handler_t::replace) << "\n";
}

} // namespace mvtool
