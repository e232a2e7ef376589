/*
 * Keeps one error text per thread, so calls on different threads don't mix.
 */
#include "last_error.h"

namespace mvu {
namespace {
thread_local std::string text;
}

void setLastError(const std::string& message)
{
    text = message;
}

void clearLastError()
{
    text.clear();
}

// The pointer holds until this thread next sets or clears the text.
const char* lastError()
{
    return text.c_str();
}

} // namespace mvu
