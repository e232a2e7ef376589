// Fx3Device: one open board.  It frames block and register transfers on the
// bulk endpoints, asks the board for its identity records, configures the
// FPGA and loads FX3 firmware, all through its UsbDevice.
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

class MV_EXPORT Fx3Device {
public:
    // The one buffer an FPGA configuration sends: length design bytes at a
    // page-aligned position, then 16 bytes of 0xFF.  A design can be made
    // straight into design() (unpacked, for one), with no second copy.
    class MV_EXPORT DesignStaging {
    public:
        explicit DesignStaging(std::size_t length);
        DesignStaging(DesignStaging&&) = default;
        DesignStaging(const DesignStaging&) = delete;
        DesignStaging& operator=(const DesignStaging&) = delete;
        uint8_t* design() { return design_; }
        std::size_t length() const { return length_; }

    private:
        std::vector<uint8_t> storage;
        std::size_t length_;
        uint8_t* design_;
    };

    // Keeps a share of the device; sends nothing.  The device is opened and
    // closed by the owner, not by this object.
    explicit Fx3Device(std::shared_ptr<UsbDevice> device);
    Fx3Device(const Fx3Device&) = delete;
    Fx3Device& operator=(const Fx3Device&) = delete;

    // ---- block and register transfers ----
    // flags bit 0 set asks the board for a fixed address; other bits are ignored.
    void readBlock(uint32_t address, void* destination, std::size_t length, int flags);
    void writeBlock(uint32_t address, const void* source, std::size_t length, int flags);
    uint32_t readRegister(uint32_t address);
    void writeRegister(uint32_t address, uint32_t value);

    // ---- identity records ----
    void getFirmwareVersion(int& major, int& minor, int& third);
    std::string getSerialNumber();
    int getDerivateId();
    std::string getDerivateInfo();
    std::string getUserId();
    void setUserId(const std::string& userId);

    // ---- FPGA configuration ----
    void programFpga(void* data, int size);
    // The same requests, transfer and texts for a design already in place.
    void programFpga(DesignStaging& staging);
    void resetFpga();

    // ---- FX3 boot loader ----
    // Checks the whole boot image file, then writes, verifies and starts it.
    void downloadFx3Firmware(const std::string& path);

    boost::recursive_mutex mutex;
    int inEndpoint = 6;
    int outEndpoint = 2;
    std::size_t packetSize = 8192;
    std::vector<uint8_t> buffer;
    std::shared_ptr<UsbDevice> usbDevice;

private:
    using Lock = boost::lock_guard<boost::recursive_mutex>;

    void readBlockNow(uint32_t address, void* destination, std::size_t length, int flags);
    std::string readTextRecord(uint16_t recordSize, std::size_t textStart);
    // programFpga's steps; stage() gives the staged design once InitB is up.
    template <class Stage>
    void configureFpga(std::size_t length, Stage stage);

    // Block and register transfers fail while configurationUnfinished.
    void refuseUnfinished() const;

    // A read failed after its header went out: its answer may still come
    // and wait in the board's IN buffer, to be cleared before the next read.
    bool answerMayBeStale = false;
    // A configuration's Done request failed: the board may still take bulk
    // bytes as design.  Cleared by a Done request that gets through.
    bool configurationUnfinished = false;
};
