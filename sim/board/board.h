// The virtual FX3 board: a plain C++ model of one board's USB behaviour, with no
// knowledge of umockdev.  The usbfs emulation (usbfs.h) turns the ioctls of
// libusb into calls on this class; tests drive it directly as well.
//
// Thread safety: every public member takes the board's own lock, so the
// emulation's worker thread and a test thread may use one board at once.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board_responder.h"
#include "faults.h"

struct mvsim_fpga_model_interface; // morvane-sim/fpga_model.h

namespace mvsim {

namespace detail {
struct BoardState;
struct ModelSignals;
}

inline constexpr uint16_t DefaultVendorId = 0x04b4;
inline constexpr uint16_t DefaultProductId = 0x00f1;
inline constexpr uint16_t BootloaderProductId = 0x00f3;
inline constexpr uint8_t BulkOutEndpoint = 0x02;
inline constexpr uint8_t BulkInEndpoint = 0x86;
inline constexpr std::size_t HeaderPacketSize = 8192;

// When request 5 (Done) answers non-zero.
enum class DoneRule {
    Design, // a design of at least one byte arrived before the 16 trailing 0xFF
    Always,
    Never,
};

// The FPGA behind the board: a model library path (run in a model host
// process of its own), else a model interface called in-process, and the
// arguments for its create().  Neither: the built-in memory.
struct FpgaModelSource {
    const mvsim_fpga_model_interface* interface = nullptr;
    std::string args;
    std::shared_ptr<const void> library; // keeps a loaded model's code while the board lives
    std::string path;                    // a plug-in library, contained
};

// The bytes a design reaches the configuration port with (its trailer of
// 0xFF left out), told apart by their size and a 64-bit hash of them.
struct DesignPrint {
    std::size_t size = 0;
    uint64_t hash = 0;
    bool operator==(const DesignPrint&) const = default;
    static DesignPrint of(std::span<const uint8_t> design);
};

// The FPGA a board gets when the host configures it with one design.
struct DesignModel {
    std::string design;                // for messages: the design file's name
    std::vector<DesignPrint> prints;   // every form the design may arrive in
    FpgaModelSource model;
};

enum class TimeBase { Wall, Traffic };
inline constexpr uint64_t TrafficEpochNs = 0;   // traffic time's start: 1970-01-01 on the trace's clock
inline constexpr uint64_t DefaultIdleNs = 1000; // between two transfers in traffic time

// What a board is, fixed when it is made.
struct BoardConfig {
    uint16_t vendorId = DefaultVendorId;
    uint16_t productId = DefaultProductId;
    bool bootloader = false; // FX3 boot-loader personality (request 0xA0 only)
    bool highSpeed = false;  // on a USB 2.0 port: bcdUSB 2.10, 512-byte bulk packets, 480 Mbit/s
    std::array<uint8_t, 4> firmwareVersion{1, 0, 0, 0};
    std::array<uint8_t, 16> serial;    // default: "MV" + 6 digits, rest 0xFF
    std::array<uint8_t, 32> derivate;  // default: id 1, "Virtual FX3 board", rest 0xFF
    std::array<uint8_t, 64> userId;    // default: all 0xFF (unwritten)
    bool initB = true;                 // request 4 answer
    DoneRule done = DoneRule::Design;
    std::string manufacturer = "Morvane";
    std::string product = "Virtual FX3 board";
    FpgaModelSource fpgaModel;
    // Bulk bytes per second its bus carries, both directions together (a
    // real SuperSpeed board: about 380e6); 0: as fast as the host serves it.
    double linkRate = 0;
    // With any, a configuration whose design matches one of them makes the
    // FPGA that model, and one that matches none makes it fpgaModel, each new.
    std::vector<DesignModel> designModels;
    // The FPGA starts blank: block transfers go unanswered (the host's
    // transfers time out) until a configuration ends with Done high.
    bool blankFpga = false;
    // Told the text of every failed model call and every line a contained
    // model prints (the board has no log of its own).
    std::function<void(const std::string&)> onModelError;
    // Told once why a contained model ended (crash, abort, watchdog, a broken
    // link), and that the board has left the bus by then: every operation
    // answers NoDevice.  Told too why a model failed in destroy().
    std::function<void(const std::string&)> onModelFailure;
    // Waveform file of the FPGA model's signals (fpga_model.h, wave()); empty: none.
    std::string wavePath;
    // Where the FPGA model's coverage data goes when it goes (fpga_model.h,
    // coverage(); models without it write none); empty: nowhere.
    std::string coveragePath;
    // Longest a contained model's call may take before the board gives it up.
    std::chrono::milliseconds modelWatchdog{30000};
    // The board's simulated time (the model's calls, the trace's stamps in
    // Traffic): the wall clock, or traffic time, which starts at TrafficEpochNs
    // and advances only with the transfers: each lasts its bytes at the link
    // rate of the time base, and idleNs passes before each.
    TimeBase timeBase = TimeBase::Wall;
    uint64_t idleNs = DefaultIdleNs;
    // With one, every transfer is answered by it instead of the board's model.
    std::shared_ptr<BoardResponder> responder;

    BoardConfig();                     // fills the defaults above
    static BoardConfig withSerial(const std::string& serial);
    static BoardConfig bootloaderBoard();
};

// Outcome of one USB operation on the board.
enum class UsbStatus {
    Ok,
    Pending,   // IN transfer with nothing to deliver yet; ask again later
    Stall,     // -EPIPE
    NoDevice,  // -ENODEV: the board has vanished
    Protocol,  // -EPROTO
    Timeout,   // never completes: the transfer stays pending until discarded
    Busy,      // -EBUSY: claim only, another process holds the interface
    Overflow,  // -EOVERFLOW: bulk IN, the board sent a packet larger than the room left
};

// The 8-byte setup packet of a control transfer, fields in host order.
struct Setup {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// One entry of the board's record of everything it was asked.
struct Event {
    enum class Kind { Control, BulkOut, BulkIn, Claim, Release, Reset, ClearHalt } kind;
    Setup setup{};               // Control
    int interface = -1;          // Claim, Release
    uint8_t endpoint = 0;        // BulkOut, BulkIn, ClearHalt
    std::size_t length = 0;      // bytes asked for (IN) or given (OUT)
    std::size_t actual = 0;      // bytes moved
    UsbStatus status = UsbStatus::Ok;
    std::vector<uint8_t> data;   // OUT data / control data stage as moved (capped at 64 KiB)
};

// One block-protocol command the board decoded from a header packet.
struct BlockCommand {
    uint32_t control;            // raw control word
    uint32_t address;
    uint32_t length;             // bits 0..23
    bool write;                  // bit 31
    bool incrementing;           // bit 30: set = incrementing addresses, clear = one fixed address
};

struct Counters {
    uint64_t bulkOutBytes = 0, bulkInBytes = 0;
    uint32_t bulkOutTransfers = 0, bulkInTransfers = 0;
    uint32_t controlTransfers = 0, resets = 0, clearHalts = 0, claims = 0;
    uint32_t opens = 0; // opens of the device node that went through
    uint32_t headerDataViolations = 0; // a new header arrived while a read answer was unread
};

class Board {
public:
    // Throws when the FPGA model cannot be made (see fpga_model_instance.h).
    explicit Board(BoardConfig config = {});
    ~Board();

    const BoardConfig& config() const;
    // Device descriptor followed by the full configuration descriptor, as the
    // emulation publishes them in sysfs.
    std::vector<uint8_t> descriptors() const;

    // ---- USB side, called by the usbfs emulation ---------------------------
    // data: the data stage (IN: to fill, OUT: as sent); actual receives bytes moved.
    UsbStatus control(const Setup& setup, std::span<uint8_t> data, std::size_t& actual);
    UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, std::size_t& actual);
    UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> data, std::size_t& actual);
    UsbStatus claim(int interface);
    UsbStatus release(int interface);
    UsbStatus reset();
    UsbStatus clearHalt(uint8_t endpoint);
    // A pending transfer was discarded (time-out or cancel): bulk IN, bulk
    // OUT, or control (endpoint 0) that the model still worked on.  Returns
    // the bytes a bulk IN transfer had taken (full packets it waited beyond).
    std::size_t discarded(uint8_t endpoint);
    // The device node was opened (a new client connection).
    void opened();
    // Told, at once and then on every change, whether the device node must
    // refuse opens for writing (an open=access rule); the node itself belongs
    // to the emulation.  Called under the board's lock: must not call back.
    void watchOpenRefusal(std::function<void(bool refused)> watcher);
    // True once a Vanish fault fired or a contained model ended: every later
    // operation fails with NoDevice.
    bool vanished() const;
    // True once an Unplug fault fired, until plugged(): the bus emulation
    // takes the board off the bus.
    bool unplugged() const;
    // Back on the bus (after an unplug or a vanish): operations go ahead
    // again; a block transfer that was cut off is forgotten.
    void plugged();
    // Power lost and back, as a replug is: memory, FPGA configuration (blank
    // again with blankFpga), boot RAM, endpoints, halts and the start
    // address are as at power-up, with a new FPGA model; what the board keeps
    // in flash stays (its configuration, the user id among it).  The armed
    // fault rules and the record go on.  Throws when the model cannot be made.
    void powerCycle();
    // bConfigurationValue the host set last (1 when it arrived; 0: unconfigured).
    uint8_t configuration() const;
    // True when the board has this bulk endpoint now (configured, not the boot loader).
    bool hasBulkEndpoint(uint8_t endpoint) const;
    // Called, on any thread and with no lock of the board held, when a
    // contained model answered or ended: a Pending operation may go on now.
    void setModelWake(std::function<void()> wake);
    // The time a trace record made now carries: the end of the board's last
    // transfer, and on the wall clock the time now when that is later.
    uint64_t traceTimeNs() const;

    // ---- Test side: inspection ----------------------------------------------
    std::vector<Event> events() const;
    std::vector<BlockCommand> blockCommands() const;
    Counters counters() const;
    void clearRecord();                       // events, block commands, counters
    // Incrementing accesses of the FPGA model, as a block transfer would make
    // them (built-in memory: unwritten bytes read 0).  Throw std::runtime_error
    // when the model fails.
    std::vector<uint8_t> readMemory(uint32_t address, std::size_t length) const;
    void writeMemory(uint32_t address, std::span<const uint8_t> bytes);
    std::vector<uint8_t> lastDesign() const;  // FPGA bytes of the last configuration, trailing 0xFF included
    uint32_t fpgaResets() const;              // request 6 count
    std::vector<uint8_t> bootRam(uint32_t address, std::size_t length) const;
    std::optional<uint32_t> startAddress() const; // boot loader: last 0xA0 out with length 0
    std::array<uint8_t, 64> userIdRecord() const;

    // ---- Test side: configuration --------------------------------------------
    void setFirmwareVersion(std::array<uint8_t, 4> bytes);
    void setSerial(std::span<const uint8_t> bytes);   // up to 16, rest 0xFF
    void setDerivate(std::span<const uint8_t> bytes); // up to 32, rest 0xFF
    void setUserIdRecord(std::span<const uint8_t> bytes); // up to 64, rest 0xFF
    void setInitB(bool high);
    void setDoneRule(DoneRule rule);
    void addFault(const FaultRule& rule);
    void clearFaults();

private:
    detail::BoardState& current(); // the state, with a model's end applied
    // The responder's answer, recorded as the board's own; NoDevice unplugs.
    UsbStatus answered(detail::BoardState& st, Event event, UsbStatus status);

    // Memory, protocol parser, FPGA port, faults and records live in
    // detail::BoardState (board_state.h), so this header stays free of them.
    void tellOpenRefusal();

    mutable std::mutex mutex_;
    BoardConfig config_;
    std::shared_ptr<detail::ModelSignals> signals_; // reached by the model's thread
    std::unique_ptr<detail::BoardState> state_;
    std::function<void(bool)> openWatcher_;
    bool openRefused_ = false;
};

} // namespace mvsim
