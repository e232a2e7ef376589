// A Verilated design on its own clock, as a model's buses see it: cycle()
// clocks one period (and dumps the wave), tick() runs the simulated time the
// board reports, with the longest idle run capped, aheadNs() tells how far
// the buses' cycles ran past that time, and a $finish ends the model as it
// ends a simulation (fpga_model.h, Messages).
//
//   MVSIM_CLOCK_PORTS(Clock, clk, aresetn);
//   mvsim::bus::Simulation<Vmy_top, Clock> sim{"my_top", mvsim::bus::ClockSettings::parse(args)};
//
// Waves: a design Verilated with --trace writes .vcd, with --trace-fst .fst.
#ifndef MORVANE_SIM_FPGA_BUS_SIMULATION_H
#define MORVANE_SIM_FPGA_BUS_SIMULATION_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bus_error.h"
#include "verilated.h"
#if VM_COVERAGE
#include "verilated_cov.h"
#endif
#if VM_TRACE_FST
#include "verilated_fst_c.h"
#elif VM_TRACE
#include "verilated_vcd_c.h"
#endif

namespace mvsim::bus {

// The clock's arguments, "freq=MHZ,max_idle_us=US" (defaults 100 and 200).
struct ClockSettings {
    double periodNs = 10.0;
    double maxIdleNs = 200000.0;

    // Throws std::invalid_argument naming the item it cannot take.
    static ClockSettings parse(const std::string& args)
    {
        ClockSettings settings;
        std::size_t start = 0;
        while (start < args.size()) {
            const std::size_t end = std::min(args.find(',', start), args.size());
            const std::string item = args.substr(start, end - start);
            const std::size_t equals = item.find('=');
            const std::string key = item.substr(0, equals);
            char* rest = nullptr;
            const double value = equals == std::string::npos ? 0 : std::strtod(item.c_str() + equals + 1, &rest);
            const bool number = equals != std::string::npos && rest && *rest == '\0' && value > 0;
            if (key == "freq" && number)
                settings.periodNs = 1000.0 / value;
            else if (key == "max_idle_us" && number)
                settings.maxIdleNs = value * 1000.0;
            else
                throw std::invalid_argument("the model takes freq=MHZ,max_idle_us=US, got '" + item + "'");
            start = end + 1;
        }
        return settings;
    }
};

template <class Top, class Clock>
class Simulation {
public:
    Simulation(const char* name, ClockSettings settings) : top_(&context_, name), settings_(settings)
    {
        maxIdleCycles_ = static_cast<uint64_t>(settings.maxIdleNs / settings.periodNs);
    }
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;
    ~Simulation()
    {
        top_.final();
        closeWave();
    }

    Top& top() { return top_; }

    // One clock cycle: rising edge, then falling edge half a period later.
    void cycle()
    {
        Clock::clock(top_) = 1;
        top_.eval();
        dump(timeOf(cycles_));
        Clock::clock(top_) = 0;
        top_.eval();
        dump(timeOf(cycles_) + static_cast<uint64_t>(settings_.periodNs / 2));
        ++cycles_;
        if (context_.gotFinish()) {
            top_.final();
            closeWave();
            std::exit(0); // the launcher names Verilator's "Verilog $finish" line
        }
    }

    // The reset low for two cycles.  Set the buses' valid and ready inputs low first.
    void reset()
    {
        Clock::resetn(top_) = 0;
        cycle();
        cycle();
        Clock::resetn(top_) = 1;
        top_.eval();
    }

    // The design runs for the time that passed, up to the idle limit; the
    // rest of a longer gap is skipped (the clock stands still, the wave jumps).
    void tick(uint64_t ns)
    {
        elapsedNs_ += ns;
        const auto due = static_cast<uint64_t>(static_cast<double>(elapsedNs_) / settings_.periodNs);
        if (due <= cycles_)
            return; // bus cycles ran ahead of the time base
        const uint64_t run = std::min(due - cycles_, maxIdleCycles_);
        for (uint64_t i = 0; i < run; ++i)
            cycle();
        cycles_ = due;
    }

    // How far the cycles the buses clocked ran past the time tick() gave, in
    // ns: on the wall clock the board holds the call's answer that long.
    uint64_t aheadNs() const
    {
        const double designNs = static_cast<double>(cycles_) * settings_.periodNs;
        const double elapsedNs = static_cast<double>(elapsedNs_);
        return designNs > elapsedNs ? static_cast<uint64_t>(designNs - elapsedNs) : 0;
    }

    // Starts the wave at path, cycle 0 placed so that timeNs is now.
    void startWave(const std::string& path, uint64_t timeNs)
    {
#if VM_TRACE
        if (path.size() < 4 || path.compare(path.size() - 4, 4, WaveKind) != 0)
            throw BusError(std::string("this build of the model writes ") + WaveKind + " waves, not " + path);
        Verilated::traceEverOn(true);
        wave_ = std::make_unique<WaveFile>();
        wave_->set_time_unit("1ns");
        wave_->set_time_resolution("1ns");
        top_.trace(wave_.get(), 99);
        wave_->open(path.c_str());
        if (!wave_->isOpen()) {
            wave_.reset();
            throw BusError("cannot create wave file " + path);
        }
        waveStartNs_ = timeNs - static_cast<uint64_t>(static_cast<double>(cycles_) * settings_.periodNs);
#else
        (void)timeNs;
        throw BusError("this model was Verilated without --trace and writes no wave " + path);
#endif
    }

#if VM_COVERAGE
    void writeCoverage(const std::string& path) { context_.coveragep()->write(path.c_str()); }
#endif

private:
#if VM_TRACE_FST
    using WaveFile = VerilatedFstC;
    static constexpr const char* WaveKind = ".fst";
#elif VM_TRACE
    using WaveFile = VerilatedVcdC;
    static constexpr const char* WaveKind = ".vcd";
#endif

    uint64_t timeOf(uint64_t cycle) const
    {
        return waveStartNs_ + static_cast<uint64_t>(static_cast<double>(cycle) * settings_.periodNs);
    }
    void dump([[maybe_unused]] uint64_t timeNs)
    {
#if VM_TRACE
        if (wave_)
            wave_->dump(timeNs);
#endif
    }
    void closeWave()
    {
#if VM_TRACE
        if (wave_)
            wave_->close();
#endif
    }

    VerilatedContext context_; // one per board, so boards never share state
    Top top_;
    ClockSettings settings_;
    uint64_t maxIdleCycles_ = 0;
    uint64_t cycles_ = 0;      // design time: cycles clocked or skipped since create
    uint64_t elapsedNs_ = 0;   // simulated time since create, from tick()
    uint64_t waveStartNs_ = 0; // simulated time (since 1970) of cycle 0 in the wave
#if VM_TRACE
    std::unique_ptr<WaveFile> wave_;
#endif
};

} // namespace mvsim::bus

#endif
