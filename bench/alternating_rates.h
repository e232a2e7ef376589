// One board alone and N boards together, measured in turns (A B A B) in one
// run, so that a ratio of the two never compares moments the machine's other
// work made different.
#pragma once

#include <chrono>
#include <functional>

namespace mvbench {

struct AlternatingRates {
    double one = 0;  // calls/s of board 0 alone
    double many = 0; // calls/s of all boards together
};

// call(board) makes one call on board 0 .. boards - 1 and returns false on
// failure; each board has its own thread, kept for the whole measure.
// rounds turns of each, every turn lasting phase.  Throws std::runtime_error
// when a call fails.
AlternatingRates alternate(int boards, int rounds, std::chrono::duration<double> phase,
                           const std::function<bool(int board)>& call);

} // namespace mvbench
