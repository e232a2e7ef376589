// The text of the calling thread's last failed call (MvuLastErrorText).
#pragma once

#include <exception>
#include <string>

namespace mvu {

void setLastError(const std::string& text);
void clearLastError();
const char* lastError();

// Runs body; an exception becomes MVU_ERROR with its text.
template <class Body>
int guarded(Body&& body) noexcept
{
    clearLastError();
    try {
        return body();
    } catch (const std::exception& e) {
        setLastError(e.what());
    } catch (...) {
        setLastError("unknown failure");
    }
    return -1;
}

} // namespace mvu
