/*
 * Loads a plug-in library and returns its interface together with the handle that keeps it mapped;
 * a failed check throws, and unwinding then closes the library.
 */
#include "model_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <stdexcept>

#include <morvane-sim/fpga_model.h>

namespace mvsim {

namespace {

struct Dlclose {
    void operator()(void* handle) const
    {
        if (handle) // shared_ptr calls its deleter on null, too
            dlclose(handle);
    }
};

std::string dlopenName(const std::string& path)
{
    struct stat info{};
    // dlopen searches its library path for a name without a slash, so a file in the current folder
    // needs the prefix: an existing model.so becomes ./model.so.
    if (path.find('/') == std::string::npos && stat(path.c_str(), &info) == 0)
        return "./" + path;
    return path;
}

std::runtime_error failure(const std::string& path, const std::string& why)
{
    return std::runtime_error("FPGA model " + path + ": " + why);
}

} // namespace

FpgaModelSource loadModelLibrary(const std::string& path, const std::string& args)
{
    // RTLD_NOW makes unresolved functions fail here and not in a later model call; RTLD_LOCAL
    // keeps the library's symbols from libraries loaded afterwards.
    std::shared_ptr<void> library(dlopen(dlopenName(path).c_str(), RTLD_NOW | RTLD_LOCAL), Dlclose{});
    if (!library)
        throw failure(path, std::string("cannot load: ") + dlerror());
    auto* entry = reinterpret_cast<mvsim_fpga_model_entry_fn>(dlsym(library.get(), MVSIM_FPGA_MODEL_ENTRY_NAME));
    if (!entry)
        throw failure(path, "no " MVSIM_FPGA_MODEL_ENTRY_NAME "() in it: not an FPGA model library");
    const mvsim_fpga_model_interface* interface = entry();
    if (!interface)
        throw failure(path, MVSIM_FPGA_MODEL_ENTRY_NAME "() returned no interface");
    if (interface->abi_version < 1 || interface->abi_version > MVSIM_FPGA_MODEL_ABI_VERSION)
        throw failure(path, "built for model interface version " + std::to_string(interface->abi_version) +
                                ", this morvane-sim takes version " +
                                std::to_string(MVSIM_FPGA_MODEL_ABI_VERSION));
    // The interface pointer came from the library, so the handle has to live as long as it is
    // used.
    return FpgaModelSource{interface, args, std::move(library), {}};
}

} // namespace mvsim
