// The wait every bus model shares: clock the design until a condition holds
// before an edge (that edge included), for a bounded number of cycles, so a
// design that never answers fails the access instead of hanging the board.
#ifndef MORVANE_SIM_FPGA_BUS_HANDSHAKE_H
#define MORVANE_SIM_FPGA_BUS_HANDSHAKE_H

#include <string>

namespace mvsim::bus {

// How long a design may keep a handshake waiting.
constexpr int AnswerCycles = 64;

// A handshake whose effect takes hold after the edge: seen() samples the
// ports before each edge, taken(what it saw) drives them after it and says
// whether the wait is over.  False after AnswerCycles edges without.
template <class Sim, class Seen, class Taken>
bool clockUntil(Sim& sim, Seen seen, Taken taken)
{
    for (int i = 0; i < AnswerCycles; ++i) {
        sim.top().eval();
        const auto now = seen();
        sim.cycle();
        if (taken(now))
            return true;
    }
    return false;
}

// True once done() held before an edge (that edge included).
template <class Sim, class Done>
bool clockUntil(Sim& sim, Done done)
{
    return clockUntil(sim, done, [](bool now) { return now; });
}

// The cause of a handshake that never came.
inline std::string noAnswer(const char* signal)
{
    return std::string("no ") + signal + " from the design within " + std::to_string(AnswerCycles) + " cycles";
}

} // namespace mvsim::bus

#endif
