/// @file
/// Fx3Device: one open board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "export.h"
#include "libusb10.h"

/// One open board.  It frames block and register transfers on the bulk
/// endpoints, asks the board for its identity records, configures the FPGA
/// and loads FX3 firmware, all through its UsbDevice.  Failures raise
/// std::runtime_error with the texts of the matching Mv function in
/// morvane.h.  Calls on one object are serialised by its mutex.
class MV_EXPORT Fx3Device {
public:
    /// The one buffer an FPGA configuration sends: length design bytes at a
    /// page-aligned position, then 16 bytes of 0xFF.  A design can be made
    /// straight into design() (unpacked, for one), with no second copy.
    class MV_EXPORT DesignStaging {
    public:
        /// @param length the design's bytes
        explicit DesignStaging(std::size_t length);
        /// Takes the buffer of another staging.
        DesignStaging(DesignStaging&&) = default;
        DesignStaging(const DesignStaging&) = delete;
        DesignStaging& operator=(const DesignStaging&) = delete;
        /// @return the room for the design's length() bytes
        uint8_t* design() { return design_; }
        /// @return the design's bytes, without the trailer
        std::size_t length() const { return length_; }

    private:
        std::vector<uint8_t> storage;
        std::size_t length_;
        uint8_t* design_;
    };

    /// Keeps a share of the device; sends nothing.  The device is opened and
    /// closed by the owner, not by this object.
    /// @param device the board's USB device
    explicit Fx3Device(std::shared_ptr<UsbDevice> device);
    Fx3Device(const Fx3Device&) = delete;
    Fx3Device& operator=(const Fx3Device&) = delete;

    /// @name Block and register transfers
    /// flags bit 0 set asks the board for a fixed address; other bits are ignored.
    /// @{

    /// Reads a block (MvReadBlock()).
    /// @param address the first address
    /// @param destination room for length bytes
    /// @param length the bytes to read
    /// @param flags bit 0: one fixed address
    void readBlock(uint32_t address, void* destination, std::size_t length, int flags);
    /// Writes a block (MvWriteBlock()).
    /// @param address the first address
    /// @param source length bytes
    /// @param length the bytes to write
    /// @param flags bit 0: one fixed address
    void writeBlock(uint32_t address, const void* source, std::size_t length, int flags);
    /// Reads a register (MvReadRegister()).
    /// @param address the register's address
    /// @return its value
    uint32_t readRegister(uint32_t address);
    /// Writes a register (MvWriteRegister()).
    /// @param address the register's address
    /// @param value the value to write
    void writeRegister(uint32_t address, uint32_t value);
    /// @}

    /// @name Identity records
    /// @{

    /// The firmware version (MvGetFirmwareVersion()).
    /// @param[out] major the major number
    /// @param[out] minor the minor number
    /// @param[out] third always 0
    void getFirmwareVersion(int& major, int& minor, int& third);
    /// @return the serial number (MvGetSerialNumber())
    std::string getSerialNumber();
    /// @return the derivate id, 0 to 127 (MvGetDerivateId())
    int getDerivateId();
    /// @return the derivate information (MvGetDerivateInfo())
    std::string getDerivateInfo();
    /// @return the user id (MvGetUserId())
    std::string getUserId();
    /// Stores a user id (MvSetUserId()).
    /// @param userId at most 63 bytes
    void setUserId(const std::string& userId);
    /// @}

    /// @name FPGA configuration
    /// @{

    /// Configures the FPGA from raw configuration bytes (MvProgramFpgaFromMemory()).
    /// @param data size bytes
    /// @param size the design's bytes
    void programFpga(void* data, int size);
    /// The same requests, transfer and texts for a design already in place.
    /// @param staging the staged design
    void programFpga(DesignStaging& staging);
    /// Sends the FPGA reset request (MvResetFpga()).
    void resetFpga();
    /// @}

    /// @name FX3 boot loader
    /// @{

    /// Checks the whole boot image file, then writes, verifies and starts it.
    /// @param path the FX3 boot image
    void downloadFx3Firmware(const std::string& path);
    /// @}

    boost::recursive_mutex mutex;   ///< serialises the calls on this board
    int inEndpoint = 6;             ///< bulk IN endpoint number
    int outEndpoint = 2;            ///< bulk OUT endpoint number
    std::size_t packetSize = 8192;  ///< the size of a block command, and the unit bulk reads are rounded up to
    std::vector<uint8_t> buffer;    ///< room for block commands and rounded-up reads
    std::shared_ptr<UsbDevice> usbDevice; ///< the board's USB device

private:
    using Lock = boost::lock_guard<boost::recursive_mutex>;

    void readBlockNow(uint32_t address, void* destination, std::size_t length, int flags);
    std::string readTextRecord(uint16_t recordSize, std::size_t textStart);
    // programFpga's steps; stage() gives the staged design once InitB is up.
    template <class Stage>
    void configureFpga(std::size_t length, Stage stage);

    // Block and register transfers fail while configurationUnfinished.
    void refuseUnfinished() const;

    // The header packet of a read whose answer fills buffer: both are in
    // flight at once.
    std::vector<uint8_t> requestPacket;
    // A read failed after its header went out: its answer may still come
    // and wait in the board's IN buffer, to be cleared before the next read.
    bool answerMayBeStale = false;
    // A configuration's Done request failed: the board may still take bulk
    // bytes as design.  Cleared by a Done request that gets through.
    bool configurationUnfinished = false;
};
