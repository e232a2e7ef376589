// The rows of mvtool list: every board the driver could open and read, and
// every other one with the cause, each board once whatever went wrong with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <morvane-util.h>

#include "library.h"

namespace mvtool {

struct Listed {
    Identity identity;            // identity.inUse: could not be opened
    std::optional<MvuBoard> place; // where the companion library found it (opens nothing)
    std::string cause;            // why it could not be opened, or what failed while it was read
    bool failed = false;          // opened, but a request failed: the listing is incomplete
};

// Opens each board the driver enumerates in turn and reads its identity; a
// board that fails is kept as a row with the failure, and the listing goes on.
std::vector<Listed> listBoards(const GlobalOptions& options);

} // namespace mvtool
