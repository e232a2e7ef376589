// Where the model host program (morvane-sim-model-host) is.
#pragma once

#include <string>

namespace mvsim::detail {

// $MVSIM_MODEL_HOST when set; else the first that exists of: beside this
// program, in ../libexec/morvane from it (a moved install), the installed
// one, the one of the build tree this was built in.
std::string modelHostPath();

} // namespace mvsim::detail
