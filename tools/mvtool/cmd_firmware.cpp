// load-fw, make-fw-image: FX3 firmware for boards whose FX3 runs its USB boot
// loader.  No Mv function reaches such a board, so load-fw works through the
// library's exported classes.
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include <morvane.h>

#include "reporting_usb_device.h"
#include "board_choice.h"
#include "commands.h"
#include "byte_files.h"
#include "design_file.h"
#include "fw_image_writer.h"
#include "fx3device.h"
#include "fx3image.h"
#include "image_file.h"
#include "global.h"
#include "interruption.h"
#include "library.h"
#include "numbers.h"
#include "progress.h"

namespace mvtool {

namespace {

struct FirmwareArgs {
    std::string image;
    uint16_t vendorId = DefaultVendorId;
    uint16_t productId = DefaultBootLoaderProductId;
    uint32_t entry = 0;
    std::vector<std::string> sections;
    bool wait = false;
    double waitSeconds = 10;
    bool force = false;
};

// UsbDevice::init .. deInit.
class UsbLayer {
public:
    // Pairing init with the destructor makes deInit run on every way out of the scope, exceptions
    // included.
    UsbLayer() { UsbDevice::init(); }
    ~UsbLayer() { UsbDevice::deInit(); }
    // A copy would call deInit a second time for one init.
    UsbLayer(const UsbLayer&) = delete;
    UsbLayer& operator=(const UsbLayer&) = delete;
};

// One progress display per image section, fed with the bytes written.
class SectionProgress {
public:
    SectionProgress(const Fx3Image& image, const std::string& board, bool shown)
        : image_(image), board_(board), shown_(shown)
    {
    }

    // Spreads a byte count over the sections in order, since one report may end a section and
    // start the next. With sections of 100 and 50 bytes, written(120) finishes the first at 100
    // and puts 20 into the second. Bytes beyond the last section are dropped.
    void written(uint64_t bytes)
    {
        while (bytes > 0) {
            if (!current_) {
                // next_ counts from 1, so with two sections the value 3 means both are finished.
                if (next_ > image_.sections.size())
                    return;
                begin();
            }
            // Stops at the end of the current section; the loop carries the rest over. An empty
            // section gives a step of 0 and is finished at once.
            const uint64_t step = std::min(bytes, total_ - current_->done());
            current_->advance(step);
            bytes -= step;
            if (current_->done() == total_) {
                current_->finish();
                current_.reset();
            }
        }
    }

private:
    // Needs next_ to be at most the number of sections, which written tests before the call.
    void begin()
    {
        const auto& section = image_.sections[next_ - 1];
        total_ = section.data.size();
        current_.emplace(board_ + " section " + std::to_string(next_) + "/" + std::to_string(image_.sections.size()) +
                             " at " + hex32(section.address),
                         total_, shown_);
        // Raised after the title has used it, so the first display reads "section 1/2" when there
        // are two.
        ++next_;
    }

    // A reference, not a copy: the image must outlive this object.
    const Fx3Image& image_;
    std::string board_;
    bool shown_;
    std::size_t next_ = 1; // 1-based number of the section to begin next
    // Belongs to the section in current_ and means nothing while current_ is empty.
    uint64_t total_ = 0;
    std::optional<Progress> current_;
};

Fx3Image checkedImage(const std::string& path, bool force)
{
    try {
        return mvfw::readImage(path, !force);
    } catch (const mvfw::ImageRefused& refused) {
        throw LibraryError("checking " + path + ": " + refused.what() + "; --force sends it anyway");
    } catch (const std::exception& failure) {
        throw LibraryError("checking " + path + ": " + failure.what());
    }
}

// An empty result stands for every boot-loader board, the case without -d.
std::optional<int> chosenIndex(const GlobalOptions& options)
{
    if (options.device.empty())
        return std::nullopt;
    const DeviceChoice choice = parseDeviceChoice(options.device);
    if (choice.serial)
        throw UsageError("--device: boot-loader boards have no serial number; give an index");
    return choice.index;
}

void loadFirmware(const Tool& tool, const FirmwareArgs& args)
{
    const GlobalOptions& options = tool.global;
    const std::optional<int> chosen = chosenIndex(options);
    const Fx3Image image = checkedImage(args.image, args.force); // before anything is sent
    uint64_t bytes = 0;
    for (const auto& section : image.sections)
        bytes += section.data.size();

    // Watching starts before the load, so that no return is missed.
    std::optional<FirmwareReturn> comingBack;
    if (args.wait)
        comingBack.emplace(options, args.vendorId, args.productId);
    // The library's enumeration warns on standard output about devices in use.
    MvSetLogLevel(options.verbose ? 3 : 0);
    const UsbLayer layer;
    std::vector<std::shared_ptr<UsbDevice>> loaders;
    try {
        // Only the boot loader's ids are test-opened: other devices on the bus are left alone.
        loaders = UsbDevice::enumerate(args.vendorId, args.productId);
    } catch (const std::exception& failure) {
        throw LibraryError(std::string("listing boot-loader boards: ") + failure.what());
    }
    if (loaders.empty())
        throw LibraryError("loading " + args.image + ": no boot-loader board with V:P " +
                           usbIds(args.vendorId, args.productId));
    if (chosen && *chosen >= static_cast<int>(loaders.size()))
        throw LibraryError("loading " + args.image + ": no boot-loader board " + std::to_string(*chosen) + " (" +
                           std::to_string(loaders.size()) + " found)");

    // Every board is tried and reports its outcome as it comes: a result line
    // on standard output, or the failure on standard error.
    std::vector<std::string> failures;
    int tried = 0;
    // Only while the boards are loaded: a signal during --wait ends the tool.
    std::optional<InterruptionWatch> watch(std::in_place);
    for (int index = 0; index < static_cast<int>(loaders.size()); ++index) {
        if (chosen && index != *chosen)
            continue;
        ++tried;
        const std::string name = "boot-loader board " + std::to_string(index);
        SectionProgress progress(image, name, !options.quiet);
        uint64_t sent = 0;
        auto device = std::make_shared<ReportingUsbDevice>(loaders[static_cast<std::size_t>(index)], [&](int written) {
            sent += static_cast<uint64_t>(written);
            progress.written(static_cast<uint64_t>(written));
        });
        try {
            device->open();
            if (options.timeoutGiven)
                device->setTimeout(static_cast<int>(options.timeoutMs));
            Fx3Device(device).downloadFx3Firmware(args.image);
            device->close();
        } catch (const Interrupted& stop) {
            device->close();
            throw Interrupted(stop.signal, std::to_string(sent) + " of the " + std::to_string(bytes) + " bytes of " +
                                               args.image + "'s sections sent to " + name + ", which was not started" +
                                               (index + 1 < static_cast<int>(loaders.size()) && !chosen
                                                    ? "; the boards after it were not tried"
                                                    : ""));
        } catch (const std::exception& failure) {
            device->close();
            failures.push_back("loading " + args.image + " into " + name + ": " + failure.what());
            if (!chosen && loaders.size() > 1)
                std::cerr << "mvtool load-fw: " << failures.back() << "\n";
            continue;
        }
        // With --wait the serials that come back are the result; this line is a report then.
        const std::string loaded = name + ": loaded " + std::to_string(image.sections.size()) + " section(s), " +
                                   std::to_string(bytes) + " bytes; started at " + hex32(image.entryAddress) + "\n";
        if (!args.wait)
            *tool.stream << loaded << std::flush;
        else if (!options.quiet)
            std::cerr << loaded;
    }
    watch.reset();
    if (const int signal = interruptingSignal(); signal && comingBack)
        throw Interrupted(signal, std::to_string(tried - static_cast<int>(failures.size())) +
                                      " boot-loader board(s) loaded and started; their return was not awaited");
    if (comingBack)
        comingBack->await(tried - static_cast<int>(failures.size()), args.waitSeconds, *tool.stream);
    if (tried == 1 && !failures.empty())
        throw LibraryError(failures.front());
    if (!failures.empty())
        throw LibraryError("loading " + args.image + ": " + std::to_string(failures.size()) + " of " +
                           std::to_string(tried) + " boot-loader boards failed (each named above)");
}

// Splits at the first colon, so the file name may hold more of them: 0x40000000:a:b.bin means file
// a:b.bin at 0x40000000.
FwSection sectionFrom(const std::string& text)
{
    const auto colon = text.find(':');
    const auto address = colon == std::string::npos ? std::nullopt : parseNumber(text.substr(0, colon), 0xffffffff);
    // Without a colon address is empty, and the test stops before npos + 1 could wrap to 0. A
    // colon at the very end leaves no file name and is refused as well.
    if (!address || colon + 1 >= text.size())
        throw UsageError("--section: '" + text + "' is not ADDR:FILE");
    return {static_cast<uint32_t>(*address), readRegularFile(text.substr(colon + 1)), text};
}

} // namespace

void addFirmwareCommands(CLI::App& app, Tool& tool)
{
    auto args = std::make_shared<FirmwareArgs>();

    auto* load = app.add_subcommand("load-fw", "Load an FX3 boot image into every boot-loader board, or the one -d names");
    load->add_option("IMAGE", args->image, "FX3 boot image, e.g. made by make-fw-image")->required();
    load->add_option("--bl-vid", args->vendorId, "vendor id of boot-loader boards (default 0x04b4)")
        ->transform(hexOrDecimal(0xffff));
    load->add_option("--bl-pid", args->productId, "product id of boot-loader boards (default 0x00f3)")
        ->transform(hexOrDecimal(0xffff));
    load->add_flag("--wait", args->wait,
                   "then wait for each board to come back with the firmware ids (--vid/--pid)\n"
                   "on the same port, and print only its serial on standard output");
    load->add_flag("--force", args->force,
                   "send an image that make-fw-image would refuse, or larger than the FX3's 512 KiB of RAM");
    load->add_option("--wait-timeout", args->waitSeconds, "how long --wait waits, in SECONDS (default 10, at most a day)")
        ->check(duration(LongestWait));
    load->footer("The whole image is checked before anything is sent, with make-fw-image's rules (a\n"
                 "section at least, each at a multiple of 4, none overlapping or past 4 GiB, the entry\n"
                 "inside one) and the FX3's 512 KiB of RAM; files over 1 MiB are not read.  Each board\n"
                 "reports the entry address it was started at.  -d takes an index among the\n"
                 "boot-loader boards.\n\n"
                 "A real FX3 (and the virtual board) leaves the bus when its firmware starts and\n"
                 "comes back with the firmware's ids: --wait waits for that, exit 1 if it does not.\n\n"
                 "Examples:\n  mvtool load-fw firmware.img\n  mvtool -d 1 load-fw --bl-pid 0x00f3 firmware.img\n"
                 "  mvtool load-fw --wait firmware.img");
    load->callback([&tool, args] { tool.run = [&tool, args](std::ostream&) { loadFirmware(tool, *args); }; });

    auto* make = app.add_subcommand("make-fw-image", "Build an FX3 boot image from binary sections");
    make->add_option("OUT", args->image, "the image file to write")->required();
    make->add_option("--entry", args->entry, "address the boot loader starts")->required()->transform(hexOrDecimal(0xffffffff));
    make->add_option("--section", args->sections, "ADDR:FILE, the bytes of FILE loaded at ADDR (repeatable; padded "
                                                  "with zeros to whole 32-bit words)");
    make->footer("Example:\n  mvtool make-fw-image firmware.img --entry 0x40000100 --section 0x40000000:code.bin");
    make->callback([&tool, args] {
        tool.run = [&tool, args](std::ostream& out) {
            std::vector<FwSection> sections;
            uint64_t bytes = 0;
            for (const std::string& text : args->sections) {
                sections.push_back(sectionFrom(text));
                bytes += sections.back().data.size();
            }
            writeWholeFile(args->image, buildFwImage(sections, args->entry));
            if (!tool.global.quiet)
                out << "wrote " << args->image << ": " << sections.size() << " section(s), " << bytes
                    << " bytes, entry " << hex32(args->entry) << "\n";
        };
    });
}

} // namespace mvtool
