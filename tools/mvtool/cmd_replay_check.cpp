// replay-check: what a usbmon capture holds and what morvane-sim --replay
// would make of it, without running anything.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "recording.h"
#include "script.h"

namespace mvtool {
namespace {

namespace replay = mvsim::replay;

struct ReplayCheckArgs {
    std::string path;
    std::string device;
};

std::string linkTypeText(uint32_t linkType)
{
    return linkType == 189 ? "USB Linux (189)" : "USB Linux mmapped (220)";
}

std::string idsOf(const replay::Script& script)
{
    if (!script.descriptors)
        return "-";
    const auto& d = *script.descriptors;
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x:%02x%02x", d[9], d[8], d[11], d[10]);
    return text;
}

std::string column(std::string text, std::size_t width)
{
    text.resize(std::max(text.size() + 2, width), ' ');
    return text;
}

void listDevices(const replay::Recording& recording, std::ostream& out)
{
    out << column("DEVICE", 8) << column("URBS", 8) << column("IDS", 11) << "DESCRIPTORS\n";
    for (const auto& [address, urbs] : recording.devices) {
        const replay::Script script = replay::scriptOf(urbs);
        out << column(replay::to_string(address), 8) << column(std::to_string(urbs.size()), 8)
            << column(idsOf(script), 11)
            << (script.descriptors ? "from the enumeration" : "not in the capture: the virtual board's own") << "\n";
    }
}

void listRequests(const replay::DeviceAddress& address, const replay::Script& script, std::ostream& out)
{
    out << "\ndevice " << replay::to_string(address) << ": " << script.enumeration.size()
        << " requests of the enumeration (not replayed), " << script.requests.size() << " replayed in this order:\n";
    out << column("FRAME", 8) << column("REQUEST", 44) << "RECORDED ANSWER\n";
    std::size_t cut = 0, open = 0;
    for (const replay::RecordedUrb& urb : script.requests) {
        out << column(std::to_string(urb.submitFrame), 8) << column(replay::describeRequest(urb), 44)
            << replay::describeCompletion(urb) << "\n";
        const bool inCut = urb.isIn() && urb.in.size() < urb.actual;
        const bool outCut = !urb.isIn() && urb.out.size() < urb.outLength;
        cut += inCut || outCut;
        open += !urb.completed();
    }
    if (cut)
        out << cut << " transfers carry fewer bytes in the capture than they moved: the rest of an IN answer"
            << " replays as zeros, and the rest of OUT data is not compared\n";
    if (open)
        out << open << " requests have no completion in the capture: replayed, they never complete\n";
}

} // namespace

void addReplayCheckCommand(CLI::App& app, Tool& tool)
{
    auto args = std::make_shared<ReplayCheckArgs>();
    auto* check = app.add_subcommand("replay-check", "Show what a usbmon capture would replay, running nothing");
    check->add_option("TRACE", args->path, "the capture (pcap or pcapng, as usbmon, Wireshark or morvane-sim write it)")
        ->required();
    check->add_option("--device", args->device, "the device whose requests to list, when the capture holds several")
        ->type_name("BUS:ADDR");
    check->footer("Lists the devices of the capture; for the one device (or the one --device names)\n"
                  "the requests that morvane-sim --replay expects from the host, in order, each\n"
                  "with the answer it would give.  Exits 1 when the capture cannot be read.\n\n"
                  "Examples:\n  mvtool replay-check run.pcap\n  mvtool replay-check field.pcapng --device 2:7");
    check->callback([&tool, args] {
        tool.run = [args](std::ostream& out) {
            const replay::Recording recording = replay::readRecording(args->path);
            out << args->path << ": " << recording.frames << " frames, link type " << linkTypeText(recording.linkType)
                << "\n";
            listDevices(recording, out);
            if (args->device.empty() && recording.devices.size() != 1) {
                if (recording.devices.size() > 1)
                    out << "\nseveral devices: choose one with --device BUS:ADDR to see its requests\n";
                return;
            }
            replay::DeviceAddress address = recording.devices.begin()->first;
            if (!args->device.empty()) {
                try {
                    address = replay::parseDeviceAddress(args->device);
                } catch (const std::invalid_argument& e) {
                    throw UsageError(std::string("--device: ") + e.what());
                }
            }
            const auto it = recording.devices.find(address);
            if (it == recording.devices.end())
                throw LibraryError(args->path + " holds no device " + args->device);
            listRequests(address, replay::scriptOf(it->second), out);
        };
    });
}

} // namespace mvtool
