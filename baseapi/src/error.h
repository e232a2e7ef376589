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

// A failed libusb call: checkError's text, with libusb's code for the
// library's own decisions.  Callers outside see a std::runtime_error.
class UsbError : public std::runtime_error {
public:
    UsbError(const std::string& text, int code) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A control IN reply shorter than asked: an error of its own, so that a
// caller with a fitting text of its own can give that one instead.
class ShortReply : public std::runtime_error {
public:
    ShortReply(unsigned request, int received, int asked)
        : std::runtime_error((boost::format("Short reply to control request %u: %i of %i bytes.") % request %
                              received % asked)
                                 .str())
    {
    }
};

} // namespace mv

// Raises a std::runtime_error in the library's error text format.
#define MV_RAISE(message) throw std::runtime_error(::mv::errorText((message), __FILE__, __LINE__))
