/*
 * Lets callers chain Mv calls without checking each one, since a non-zero result leaves by
 * exception.
 */
#include "mv_call.h"

#include <stdexcept>
#include <string>

#include "morvane.h"

namespace mvbench {

void requireOk(int result, const char* call)
{
    if (result == 0)
        return;
    char text[MV_TEXT_BUFFER_SIZE];
    MvGetLastErrorText(result, text);
    throw std::runtime_error(std::string(call) + " failed: " + text);
}

} // namespace mvbench
