// The model interface of <morvane-sim/fpga_model.h> around a C++ model class,
// so a wrapper holds only its buses and its address map:
//
//   struct MyModel {
//       explicit MyModel(const std::string& args);  // throws to refuse the arguments
//       void reset();                                // the host's FPGA reset
//       void write(uint32_t address, const uint8_t* bytes, std::size_t length, bool incrementing);
//       void read(uint32_t address, uint8_t* bytes, std::size_t length, bool incrementing);
//       // optional: void beginPhase(uint32_t address, uint32_t length, bool write, bool incrementing);
//       Simulation<Vmy_top, Clock> sim;              // time, waves, coverage
//   };
//   MVSIM_FPGA_BUS_MODEL(MyModel, "my design (Verilated)")
//
// An exception out of a call (a BusError of a bus model) fails that call
// with its text as the model's error().  tick() runs sim's clock, ahead_ns()
// is sim's aheadNs(), wave() starts sim's wave, and a design Verilated with
// --coverage writes its data.
#ifndef MORVANE_SIM_FPGA_BUS_MODEL_ENTRY_H
#define MORVANE_SIM_FPGA_BUS_MODEL_ENTRY_H

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <morvane-sim/fpga_model.h>

namespace mvsim::bus {

// One instance: the model and the text of its last failure.
template <class Model>
struct Instance {
    explicit Instance(const std::string& args) : model(args) {}
    Model model;
    std::string error;
};

template <class Wrapped>
struct Entry {
    // Runs a call, its exception turned into MVSIM_MODEL_ERROR with the text kept.
    template <class Call>
    static int guarded(mvsim_fpga_model* instance, Call call)
    {
        try {
            call(static_cast<Wrapped*>(instance)->model);
            return MVSIM_MODEL_OK;
        } catch (const std::exception& failure) {
            static_cast<Wrapped*>(instance)->error = failure.what();
            return MVSIM_MODEL_ERROR;
        }
    }

    static mvsim_fpga_model* create(const char* args, char* error, size_t errorSize)
    {
        try {
            return std::make_unique<Wrapped>(args ? args : "").release(); // destroy() takes it back
        } catch (const std::exception& failure) {
            std::snprintf(error, errorSize, "%s", failure.what());
            return nullptr;
        }
    }
    static void destroy(mvsim_fpga_model* instance) { std::unique_ptr<Wrapped> owned(static_cast<Wrapped*>(instance)); }
    static int write(mvsim_fpga_model* instance, uint32_t address, const uint8_t* bytes, size_t length, int incrementing)
    {
        return guarded(instance, [&](auto& model) { model.write(address, bytes, length, incrementing != 0); });
    }
    static int read(mvsim_fpga_model* instance, uint32_t address, uint8_t* bytes, size_t length, int incrementing)
    {
        return guarded(instance, [&](auto& model) { model.read(address, bytes, length, incrementing != 0); });
    }
    static int reset(mvsim_fpga_model* instance)
    {
        return guarded(instance, [](auto& model) { model.reset(); });
    }
    static int tick(mvsim_fpga_model* instance, uint64_t ns)
    {
        return guarded(instance, [ns](auto& model) { model.sim.tick(ns); });
    }
    static const char* error(const mvsim_fpga_model* instance)
    {
        return static_cast<const Wrapped*>(instance)->error.c_str();
    }
    static int wave(mvsim_fpga_model* instance, const char* path, uint64_t timeNs)
    {
        return guarded(instance, [&](auto& model) { model.sim.startWave(path, timeNs); });
    }
    static void beginPhase(mvsim_fpga_model* instance, uint32_t address, uint32_t length, int write, int incrementing)
    {
        static_cast<Wrapped*>(instance)->model.beginPhase(address, length, write != 0, incrementing != 0);
    }
    static uint64_t ahead(const mvsim_fpga_model* instance)
    {
        return static_cast<const Wrapped*>(instance)->model.sim.aheadNs();
    }
    static int coverage(mvsim_fpga_model* instance, const char* path)
    {
        return guarded(instance, [&](auto& model) { model.sim.writeCoverage(path); });
    }

    using Model = decltype(Wrapped::model);
    static constexpr bool Phases = requires(Model& m) { m.beginPhase(0u, 0u, true, true); };
    static constexpr bool Covered = requires(Model& m) { m.sim.writeCoverage(std::string()); };

    // The optional entries the model has, NULL for the others.
    static constexpr auto phaseEntry()
    {
        if constexpr (Phases)
            return &beginPhase;
        else
            return decltype(&beginPhase)(nullptr);
    }
    static constexpr auto coverageEntry()
    {
        if constexpr (Covered)
            return &coverage;
        else
            return decltype(&coverage)(nullptr);
    }

    static const mvsim_fpga_model_interface* table(const char* name)
    {
        // No configure(): any design the host sends counts by the board's own rule.
        static const mvsim_fpga_model_interface interface = {
            MVSIM_FPGA_MODEL_ABI_VERSION, name, create, destroy, write, read, nullptr, reset, tick, error, wave,
            phaseEntry(), coverageEntry(), ahead,
        };
        return &interface;
    }
};

} // namespace mvsim::bus

// The model library's entry point for Model, named description in messages.
#define MVSIM_FPGA_BUS_MODEL(Model, description) \
    struct mvsim_fpga_model : mvsim::bus::Instance<Model> { \
        using Instance::Instance; \
    }; \
    extern "C" MVSIM_FPGA_MODEL_EXPORT const mvsim_fpga_model_interface* MVSIM_FPGA_MODEL_ENTRY(void) \
    { \
        return mvsim::bus::Entry<mvsim_fpga_model>::table(description); \
    }

#endif
