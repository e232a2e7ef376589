// Small pieces every usbfs call of the emulation uses: the errno of a board
// answer, the completion of an ioctl, its argument read from the program.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>

#include "board.h"
#include "ioctl_server.h"

namespace mvsim {

// errno of an ioctl that failed with this board answer.
inline int errnoOf(UsbStatus status)
{
    switch (status) {
    case UsbStatus::Ok: return 0;
    case UsbStatus::Pending: return EAGAIN;
    case UsbStatus::Stall: return EPIPE;
    case UsbStatus::NoDevice: return ENODEV;
    case UsbStatus::Protocol: return EPROTO;
    case UsbStatus::Timeout: return ETIMEDOUT;
    case UsbStatus::Busy: return EBUSY;
    case UsbStatus::Overflow: return EOVERFLOW;
    }
    return EIO;
}

inline void complete(IoctlClient& client, int error)
{
    client.complete(error ? -1 : 0, error);
}

// The ioctl argument read as a pointer to a T (a plain struct of the call).
template <class T>
std::optional<T> argumentOf(IoctlClient& client)
{
    T value{};
    if (!client.read(client.argument(), {reinterpret_cast<uint8_t*>(&value), sizeof value}))
        return std::nullopt;
    return value;
}

template <class T>
std::span<const uint8_t> bytesOf(const T& value)
{
    return {reinterpret_cast<const uint8_t*>(&value), sizeof value};
}

} // namespace mvsim
