// Errors raised by the library's own checks carry the message, the raising
// source file and the line: "message [file:line]".
#pragma once

#include <stdexcept>
#include <string>

#include <boost/format.hpp>

namespace mv {

inline std::string errorText(const std::string& message, const char* file, int line)
{
    return (boost::format("%s [%s:%i]") % message % file % line).str();
}

} // namespace mv

// Raises a std::runtime_error in the library's error text format.
#define MV_RAISE(message) throw std::runtime_error(::mv::errorText((message), __FILE__, __LINE__))
