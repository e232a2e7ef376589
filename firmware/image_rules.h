// The rules an FX3 boot image keeps to run as meant, beyond what the boot
// loader's format itself checks: what make-fw-image refuses to write, and
// the tools and the companion library refuse to send.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mvfw {

// The FX3's RAM: no image holds more section bytes than fit in it.
constexpr uint64_t RamBytes = 512 * 1024;

struct Extent {
    uint32_t address;
    uint64_t bytes;
};

// How the caller names the parts of an image in its messages.
struct Names {
    std::function<std::string(std::size_t index)> section; // the section at index, e.g. "--section 0x0:a.bin"
    std::string entry;                                      // the entry address, e.g. "--entry 0x40000000"
    std::string none;                                       // the whole text when there is no section
};

// The first rule the sections and entry address break, as "NAME: why";
// none when they keep all: at least one section; none empty; each at an
// address that is a multiple of 4 and ending within the 32-bit address
// space; no two overlapping; the entry address inside one of them.
std::optional<std::string> brokenRule(const std::vector<Extent>& sections, uint32_t entryAddress, const Names& names);

// "0x0000abcd", as the messages write addresses.
std::string hexAddress(uint32_t address);

} // namespace mvfw
