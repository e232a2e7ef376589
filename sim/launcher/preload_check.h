// Whether COMMAND will run with umockdev's preload.  Without it the dynamic
// loader only warns and COMMAND sees an empty bus, which must never pass for
// a run with boards.
#pragma once

#include <optional>
#include <string>

namespace mvsim {

// The dynamic loader's reason why library cannot be loaded, nothing when it
// can.  Tried in a child process, so that the library's constructors never
// run in the launcher; call it before any thread starts.
std::optional<std::string> preloadFailure(const std::string& library);

} // namespace mvsim
