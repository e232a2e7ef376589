// What a model host may answer to a call (model_wire.h): the board checks
// every answer's header before it takes any of the bytes announced, so a
// model that scribbles on its link cannot make the board allocate or wait
// for what no call asked.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "model_wire.h"

namespace mvsim::detail {

// Longest text an answer may carry: a model's name or the text of an error.
inline constexpr std::size_t MaxAnswerText = 64 * 1024;

// Why head is no answer to request; nullopt when it is one.
std::optional<std::string> brokenAnswer(const wire::Request& request, const wire::Answer& head);

// "a read of 4 bytes at 0x00000010", for messages about a call.
std::string callText(const wire::Request& request);

} // namespace mvsim::detail
