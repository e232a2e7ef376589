// BoardConfig defaults and the identity record helper.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "board_state.h"

namespace mvsim {

namespace {

// The span only borrows the text. The temporary strings passed below outlive their full call, and
// fillRecord copies the bytes before returning.
std::span<const uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<uint8_t> derivateRecord(uint8_t id, const std::string& info)
{
    // Braces make one byte holding id; parentheses would make id zero bytes.
    std::vector<uint8_t> bytes{id};
    bytes.insert(bytes.end(), info.begin(), info.end());
    return bytes;
}

} // namespace

BoardConfig::BoardConfig()
{
    // The three arrays have no initializer of their own, so each must be filled here. The derivate
    // takes 1 + 17 bytes and leaves 14 of 0xFF; the empty user id leaves all 64.
    detail::fillRecord(serial, bytesOf("MV000001"), "serial");
    detail::fillRecord(derivate, derivateRecord(1, "Virtual FX3 board"), "derivate");
    detail::fillRecord(userId, {}, "user id");
}

BoardConfig BoardConfig::withSerial(const std::string& text)
{
    BoardConfig config;
    // Replaces the default serial completely: "AB" gives two bytes and fourteen 0xFF, while 17
    // characters throw.
    detail::fillRecord(config.serial, bytesOf(text), "serial");
    return config;
}

BoardConfig BoardConfig::bootloaderBoard()
{
    BoardConfig config;
    config.productId = BootloaderProductId;
    config.bootloader = true;
    config.product = "FX3 boot loader";
    return config;
}

namespace detail {

void fillRecord(std::span<uint8_t> record, std::span<const uint8_t> bytes, const char* name)
{
    if (bytes.size() > record.size())
        throw std::invalid_argument(std::string(name) + " record holds " + std::to_string(record.size()) +
                                    " bytes, got " + std::to_string(bytes.size()));
    // copy returns the end of what it wrote, where the filling starts. The size check must come
    // first, as copy has no bound of its own.
    std::fill(std::copy(bytes.begin(), bytes.end(), record.begin()), record.end(), uint8_t{0xff});
}

} // namespace detail

DesignPrint DesignPrint::of(std::span<const uint8_t> design)
{
    // FNV-1a: enough to tell a user's designs apart.
    uint64_t hash = 0xcbf29ce484222325ull;
    // The product wraps modulo 2^64. An empty design yields size 0 and the starting value.
    for (const uint8_t byte : design)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return {design.size(), hash};
}

} // namespace mvsim
