#include "testbed.h"

#include <cstdio>
#include <stdexcept>

#include "identity_text.h"
#include "node_readiness.h"
#include "usbfs.h"

namespace mvsim {
namespace {

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// A sysfs attribute value on one line of a umockdev record.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\\')
            c = ' ';
    return text;
}

std::string hex4(uint16_t value)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// The umockdev record of one board: what libusb (through libudev) and lsusb read.
std::string record(const BoardConfig& config, const std::vector<uint8_t>& descriptors, unsigned devnum)
{
    char bus[4], dev[4];
    std::snprintf(bus, sizeof bus, "%03u", TestbedBus);
    std::snprintf(dev, sizeof dev, "%03u", devnum);
    const std::string node = std::string("bus/usb/") + bus + "/" + dev;
    const uint16_t bcdDevice = static_cast<uint16_t>(descriptors[12] | descriptors[13] << 8);
    const std::string serial = fieldText(config.serial.data(), config.serial.size());
    std::string r;
    r += "P: /devices/pci0000:00/0000:00:14.0/usb" + std::to_string(TestbedBus) + "/" +
         std::to_string(TestbedBus) + "-" + std::to_string(devnum - 1) + "\n";
    r += "N: " + node + "\n";
    r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    r += std::string("E: BUSNUM=") + bus + "\nE: DEVNUM=" + dev + "\nE: DEVNAME=/dev/" + node + "\n";
    r += "E: PRODUCT=" + hex4(config.vendorId) + "/" + hex4(config.productId) + "/" + hex4(bcdDevice) + "\n";
    r += "A: busnum=" + std::to_string(TestbedBus) + "\\n\n";
    r += "A: devnum=" + std::to_string(devnum) + "\\n\n";
    r += "A: speed=5000\\n\nA: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\nA: version= 3.00\\n\n";
    r += "A: idVendor=" + hex4(config.vendorId) + "\\n\n";
    r += "A: idProduct=" + hex4(config.productId) + "\\n\n";
    r += "A: bcdDevice=" + hex4(bcdDevice) + "\\n\n";
    r += "A: manufacturer=" + oneLine(config.manufacturer) + "\\n\n";
    r += "A: product=" + oneLine(config.product) + "\\n\n";
    if (!serial.empty())
        r += "A: serial=" + oneLine(serial) + "\\n\n";
    r += "H: descriptors=" + hex(descriptors) + "\n";
    return r;
}

} // namespace

struct Testbed::Slot {
    std::unique_ptr<Board> board;
    std::unique_ptr<UsbfsDevice> device;
    std::string devnode;
};

Testbed::Testbed() : Testbed(Options{}) {}

Testbed::Testbed(Options options) : options_(options), testbed_(umockdev_testbed_new()) {}

Testbed::~Testbed()
{
    // Stop serving (each device joins its thread) before the testbed's folder goes.
    slots_.clear();
    testbed_.reset();
}

Board& Testbed::addBoard(const BoardConfig& config)
{
    auto slot = std::make_unique<Slot>();
    slot->board = std::make_unique<Board>(config);
    const auto devnum = static_cast<unsigned>(slots_.size() + 2);
    slot->devnode = devnode(slots_.size());

    GError* raw = nullptr;
    const std::string entry = record(config, slot->board->descriptors(), devnum);
    if (!umockdev_testbed_add_from_string(testbed_.get(), entry.c_str(), &raw)) {
        GErrorPtr error(raw);
        throw std::runtime_error(std::string("umockdev rejected the board: ") + error->message);
    }
    std::unique_ptr<NodeReadiness> readiness;
    if (options_.fifoNodes)
        readiness = NodeReadiness::makeFifo(rootDir() + slot->devnode);
    // Where umockdev's preload looks for the server of the node.
    slot->device = std::make_unique<UsbfsDevice>(*slot->board, TestbedBus, static_cast<uint8_t>(devnum), trace_,
                                                 std::move(readiness), rootDir() + "/ioctl" + slot->devnode);
    slots_.push_back(std::move(slot));
    return *slots_.back()->board;
}

Board& Testbed::board(std::size_t index)
{
    return *slots_.at(index)->board;
}

std::size_t Testbed::size() const
{
    return slots_.size();
}

std::string Testbed::devnode(std::size_t index) const
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03zu", TestbedBus, index + 2);
    return node;
}

void Testbed::startTrace(const std::string& path)
{
    trace_.start(path);
}

void Testbed::stopTrace()
{
    trace_.stop();
}

std::string Testbed::rootDir() const
{
    GCharPtr root(umockdev_testbed_get_root_dir(testbed_.get()));
    return root.get();
}

} // namespace mvsim
