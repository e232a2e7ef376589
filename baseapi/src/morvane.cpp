// The exported functions.  Each runs in one call frame: take the global lock,
// run the body, and turn any failure into an error id whose text is filed in
// the error table.
#include "morvane.h"

#include <sys/stat.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/format.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "error.h"
#include "fpga.h"
#include "fx3device.h"
#include "libusb10.h"
#include "log.h"
#include "object_manager.h"
#include "shared_mutex.h"

int LogLevel = 2;

namespace {

// Constructed in this order, destroyed in reverse: the boards go before the
// USB devices they use.
mv::SharedMutex GlobalMtx;
std::vector<std::shared_ptr<UsbDevice>> EnumeratedDevices;
ObjectManager<int, std::shared_ptr<Fx3Device>> DeviceManager;
ObjectManager<int, std::string> ErrorManager;

constexpr std::size_t TextBufferSize = MV_TEXT_BUFFER_SIZE;
const char* const UnrecordedText =
    "The failure could not be recorded (memory exhausted or the global lock failed).";

using SharedFrame = std::shared_lock<mv::SharedMutex>;
using ExclusiveFrame = std::unique_lock<mv::SharedMutex>;

// Runs body under GlobalMtx taken as Lock says.  No failure escapes: a failure
// of the body is filed and its key returned; a failure to take the lock or to
// file the text gives MV_ERROR_UNRECORDED.  The one thing let through is the
// unwind of a cancelled thread (pthread_cancel), which glibc requires to go on:
// swallowing it aborts the process.  The locks are given back on its way.
template <class Lock, class Body>
int callFrame(Body&& body)
{
    try {
        Lock guard(GlobalMtx);
        try {
            body();
            return 0;
        } catch (const std::exception& failure) {
            return ErrorManager.add(failure.what());
        }
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return MV_ERROR_UNRECORDED;
    }
}

// The whole buffer is written: the text, cut at size - 1 bytes, then zeros.
void str2Buf(char* buffer, const std::string& text, uint64_t size)
{
    std::memset(buffer, 0, size);
    const std::size_t n = std::min<uint64_t>(text.size(), size - 1);
    if (n != 0)
        std::memcpy(buffer, text.data(), n);
}

std::shared_ptr<Fx3Device> lookUp(int handle)
{
    return DeviceManager.get(handle);
}

// The first step of every handle call; nothing is formatted unless the level asks for it.
template <class... Args>
void debugLine(const char* format, const Args&... args)
{
    if (!mv::logEnabled(mv::LogKind::Debug))
        return;
    boost::format line(format);
    ((line % args), ...);
    mv::logLine(mv::LogKind::Debug, line.str());
}

// Runs a board operation that returns a text and hands the text over.
template <class Operation>
int textCall(int handle, const char* debugMessage, char* buffer, Operation operation)
{
    return callFrame<SharedFrame>([&] {
        debugLine(debugMessage);
        const std::string text = operation(*lookUp(handle));
        str2Buf(buffer, text, TextBufferSize);
    });
}

} // namespace

// ---- The library as a whole ---------------------------------------------------

int MvGetVersion(int* major, int* minor, int* patch)
{
    *major = MV_VERSION_MAJOR;
    *minor = MV_VERSION_MINOR;
    *patch = MV_VERSION_PATCH;
    return 0;
}

int MvSetLogLevel(int level)
{
    mv::storeLogLevel(level);
    return 0;
}

int MvInit(void)
{
    return callFrame<ExclusiveFrame>([] { UsbDevice::init(); });
}

int MvCleanup(void)
{
    return callFrame<ExclusiveFrame>([] {
        // No libusb object may outlive the context: close the boards' devices
        // and drop every device object before libusb is stopped.
        for (const auto& board : DeviceManager.values())
            board->usbDevice->close();
        DeviceManager.clear();
        EnumeratedDevices.clear();
        UsbDevice::deInit();
    });
}

void MvGetLastErrorText(int errorId, char* buffer)
{
    try {
        if (errorId == MV_ERROR_UNRECORDED) {
            str2Buf(buffer, UnrecordedText, TextBufferSize);
            return;
        }
        const std::string text = ErrorManager.get(errorId);
        ErrorManager.remove(errorId);
        str2Buf(buffer, text, TextBufferSize);
    } catch (const abi::__forced_unwind&) {
        throw; // a cancelled thread, waiting for the table's lock
    } catch (...) {
        // An id without a text (never handed out, collected, 0) reads as the empty text.
        std::memset(buffer, 0, TextBufferSize);
    }
}

// ---- Enumeration and handles --------------------------------------------------

int MvEnumerate(uint16_t vendorId, uint16_t productId, int* count)
{
    return callFrame<ExclusiveFrame>([&] {
        EnumeratedDevices.clear();
        // Only devices with these ids are test-opened: others on the bus are
        // not claimed or reset.
        EnumeratedDevices = UsbDevice::enumerate(vendorId, productId);
        *count = boost::numeric_cast<int>(EnumeratedDevices.size());
    });
}

int MvOpen(int index, int* handle)
{
    return callFrame<ExclusiveFrame>([&] {
        const int length = boost::numeric_cast<int>(EnumeratedDevices.size());
        if (index < 0 || index >= length)
            MV_RAISE("Enum id out of range.");
        const std::shared_ptr<UsbDevice>& device = EnumeratedDevices[static_cast<std::size_t>(index)];
        // A second board over an open device would share, then lose, its handle and claim.
        for (const auto& board : DeviceManager.values())
            if (board->usbDevice == device)
                MV_RAISE("Device already open.");
        auto board = std::make_shared<Fx3Device>(device);
        try {
            board->usbDevice->open();
        } catch (...) {
            // A half-done open (handle without claim) would make every retry
            // of this index fail; give it back so the board can be opened later.
            board->usbDevice->close();
            throw;
        }
        *handle = DeviceManager.add(board);
    });
}

int MvClose(int handle)
{
    return callFrame<ExclusiveFrame>([&] {
        const auto board = lookUp(handle);
        board->usbDevice->close();
        DeviceManager.remove(handle);
    });
}

// ---- FPGA address space ---------------------------------------------------------

int MvWriteBlock(int handle, uint32_t address, void* data, int length, int flags)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Write %i bytes to addr 0x%08x, flags = 0x%08x", length, address, static_cast<uint32_t>(flags));
        const auto size = boost::numeric_cast<std::size_t>(length);
        lookUp(handle)->writeBlock(address, data, size, flags);
    });
}

int MvReadBlock(int handle, uint32_t address, void* data, int length, int flags)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Read %i bytes from addr 0x%08x, flags = 0x%08x", length, address, static_cast<uint32_t>(flags));
        const auto size = boost::numeric_cast<std::size_t>(length);
        lookUp(handle)->readBlock(address, data, size, flags);
    });
}

int MvWriteRegister(int handle, uint32_t address, uint32_t value)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Write register 0x%08x = 0x%08x", address, value);
        lookUp(handle)->writeRegister(address, value);
    });
}

int MvReadRegister(int handle, uint32_t address, uint32_t* value)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Read register 0x%08x", address);
        *value = lookUp(handle)->readRegister(address);
        debugLine("    = 0x%08x", *value);
    });
}

int MvSetTimeout(int handle, uint32_t timeoutMs)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Set timeout to %u ms.", timeoutMs);
        // The time-out is the device's own atomic; no board lock is taken.
        lookUp(handle)->usbDevice->setTimeout(static_cast<int>(timeoutMs));
    });
}

// ---- Identity records ---------------------------------------------------------------

int MvGetFirmwareVersion(int handle, int* major, int* minor, int* third)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Read firmware version.");
        lookUp(handle)->getFirmwareVersion(*major, *minor, *third);
    });
}

int MvGetSerialNumber(int handle, char* buffer)
{
    return textCall(handle, "  Read serial number.", buffer, [](Fx3Device& board) { return board.getSerialNumber(); });
}

int MvGetDerivateId(int handle, int* derivateId)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Read derivate id.");
        *derivateId = lookUp(handle)->getDerivateId();
    });
}

int MvGetDerivateInfo(int handle, char* buffer)
{
    return textCall(handle, "  Read derivate info.", buffer, [](Fx3Device& board) { return board.getDerivateInfo(); });
}

int MvGetUserId(int handle, char* buffer)
{
    return textCall(handle, "  Read user id.", buffer, [](Fx3Device& board) { return board.getUserId(); });
}

int MvSetUserId(int handle, const char* userId)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Set user id.");
        const std::string text(userId);
        lookUp(handle)->setUserId(text);
    });
}

// ---- FPGA configuration -----------------------------------------------------------------

namespace {

// The design's byte count as the int the board operation takes: a design of
// 2^31 bytes or more gives "bad numeric conversion: positive overflow".
int designSize(const Fpga& fpga)
{
    return boost::numeric_cast<int>(fpga.design.size());
}

// The same refusal for a design file, before 2 GiB are read for nothing.  A
// path that cannot be looked up is left to the load, which names the failure.
void refuseOversizedDesignFile(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > std::numeric_limits<int>::max())
        throw boost::numeric::positive_overflow();
}

} // namespace

int MvProgramFpgaFromMemory(int handle, void* data, int size, int compressed)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Program FPGA from memory ptr 0x%08x with size %i", reinterpret_cast<uint64_t>(data), size);
        // A negative size must never become a length, compressed or not.
        if (size < 0)
            MV_RAISE("Invalid design size.");
        if (compressed == 0) {
            lookUp(handle)->programFpga(data, size);
            return;
        }
        // Unpacked straight into the staging area: the peak is one design, not two.
        const auto compressedSize = static_cast<uint32_t>(size);
        Fx3Device::DesignStaging staging(Fpga::announcedSize(data, compressedSize));
        Fpga::decompressInto(data, compressedSize, staging.design());
        lookUp(handle)->programFpga(staging);
    });
}

int MvProgramFpgaFromBin(int handle, const char* path)
{
    return callFrame<SharedFrame>([&] {
        // A null path must not reach the formatter, which would read through it.
        debugLine("  Program FPGA from file: %s", path ? path : "(null)");
        const std::string file(path);
        refuseOversizedDesignFile(file);
        Fpga fpga;
        fpga.load(file);
        const int length = designSize(fpga);
        lookUp(handle)->programFpga(fpga.design.data(), length);
    });
}

int MvResetFpga(int handle)
{
    return callFrame<SharedFrame>([&] {
        debugLine("  Reset FPGA.");
        lookUp(handle)->resetFpga();
    });
}
