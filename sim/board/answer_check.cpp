#include "answer_check.h"

#include <cstdio>

#include <morvane-sim/fpga_model.h>

namespace mvsim::detail {

namespace {

bool resultFits(wire::Op op, int32_t result)
{
    if (result == MVSIM_MODEL_OK || result == MVSIM_MODEL_ERROR)
        return true;
    return op == wire::Op::Configure && (result == MVSIM_DONE_HIGH || result == wire::NoDoneRule);
}

// Bytes the answer must announce in the region: only a served read has any.
uint64_t payloadFor(const wire::Request& request, int32_t result)
{
    return request.op == wire::Op::Read && result == MVSIM_MODEL_OK ? request.length : 0;
}

} // namespace

std::string callText(const wire::Request& request)
{
    char text[96];
    switch (request.op) {
    case wire::Op::Create:
        return "the model's creation";
    case wire::Op::Write:
    case wire::Op::Read:
        std::snprintf(text, sizeof text, "a %s of %llu bytes at 0x%08x",
                      request.op == wire::Op::Read ? "read" : "write", static_cast<unsigned long long>(request.length),
                      request.address);
        return text;
    case wire::Op::Configure:
        return "the configuration with " + std::to_string(request.length) + " design bytes";
    case wire::Op::Reset:
        return "a reset";
    case wire::Op::Wave:
        return "the start of a wave";
    case wire::Op::Phase:
        return "the start of a data phase";
    case wire::Op::Coverage:
        return "the name of the coverage file";
    case wire::Op::Quit:
        break;
    }
    return "a call of kind " + std::to_string(static_cast<uint32_t>(request.op));
}

std::optional<std::string> brokenAnswer(const wire::Request& request, const wire::Answer& head)
{
    const std::string to = " to " + callText(request);
    if (!resultFits(request.op, head.result))
        return "result " + std::to_string(head.result) + to;
    if (head.textLength > MaxAnswerText)
        return "a text of " + std::to_string(head.textLength) + " bytes" + to + " (at most " +
               std::to_string(MaxAnswerText) + ")";
    if (const uint64_t expected = payloadFor(request, head.result); head.length != expected)
        return std::to_string(head.length) + " data bytes" + to + " (" + std::to_string(expected) + " expected)";
    return std::nullopt;
}

} // namespace mvsim::detail
