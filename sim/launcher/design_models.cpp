#include "design_models.h"

#include <stdexcept>

#include "fpga.h"
#include "model_process.h"
#include "global.h"

// The library's log level lives in morvane.cpp, which the launcher does not
// build: 0 keeps library lines off the launcher's output.
int LogLevel = 0;

namespace mvsim {

namespace {

uint8_t reversedBits(uint8_t byte)
{
    uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit)
        out = static_cast<uint8_t>(out << 1 | ((byte >> bit) & 1));
    return out;
}

// A design arrives as the library sends it: a file sent raw bit-reversed,
// a compressed design (file or memory) unpacked as it is.  So a raw DESIGN
// arrives as itself reversed, or as itself when the host compressed it; a
// compressed DESIGN as its content, or reversed when the host sends the raw
// file it came from.  The library's own code makes the forms.
std::vector<DesignPrint> printsOf(const std::string& path)
{
    std::vector<uint8_t> bytes;
    Fpga reversed;
    try {
        bytes = readFile(path);
        reversed.load(path);
    } catch (const std::exception& e) {
        throw std::runtime_error("--fpga-model-for: cannot read design " + path + ": " + e.what());
    }
    std::vector<DesignPrint> prints{DesignPrint::of(bytes), DesignPrint::of(reversed.design)};
    try {
        Fpga unpacked;
        unpacked.decompress(bytes.data(), static_cast<uint32_t>(bytes.size()));
        prints.push_back(DesignPrint::of(unpacked.design));
        for (uint8_t& byte : unpacked.design)
            byte = reversedBits(byte);
        prints.push_back(DesignPrint::of(unpacked.design));
    } catch (const std::exception&) {
        // no compressed design: the raw forms alone
    }
    return prints;
}

} // namespace

std::vector<DesignModel> designModels(const std::vector<DesignChoice>& choices, std::chrono::milliseconds watchdog)
{
    std::vector<DesignModel> models;
    for (const DesignChoice& choice : choices) {
        DesignModel model{choice.design, printsOf(choice.design), {}};
        model.model.path = choice.model.path;
        model.model.args = choice.model.args;
        // Started once now, so a bad library stops the launcher before COMMAND.
        detail::ModelProcess probe(model.model.path, model.model.args, 0, false, watchdog, {});
        models.push_back(std::move(model));
    }
    return models;
}

} // namespace mvsim
