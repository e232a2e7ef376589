// Benchmarks stop at the first failing Mv call, with the library's text.
#pragma once

namespace mvbench {

// Raises std::runtime_error("<call> failed: <error text>") for a non-zero result.
void requireOk(int result, const char* call);

} // namespace mvbench
