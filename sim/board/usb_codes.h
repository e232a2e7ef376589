// The numbers of USB 2.0/3.x chapter 9 that the board and the root hubs
// both answer: descriptor types, standard request codes, and the
// bmRequestType values of standard requests.  Internal to the board model.
#pragma once

#include <cstdint>

namespace mvsim::detail {

enum : uint8_t {
    TypeDevice = 1,
    TypeConfiguration = 2,
    TypeString = 3,
    TypeInterface = 4,
    TypeEndpoint = 5,
    TypeDeviceQualifier = 6,
    TypeOtherSpeedConfiguration = 7,
    TypeBos = 15,
    TypeDeviceCapability = 16,
    TypeSsEndpointCompanion = 48,
};

// bmRequestType of a standard request: direction, type standard, recipient.
enum : uint8_t {
    InDevice = 0x80,
    InInterface = 0x81,
    InEndpoint = 0x82,
    OutDevice = 0x00,
    OutInterface = 0x01,
    OutEndpoint = 0x02,
};

enum : uint8_t {
    GetStatus = 0,
    ClearFeature = 1,
    SetFeature = 3,
    GetDescriptor = 6,
    GetConfiguration = 8,
    SetConfiguration = 9,
    GetInterface = 10,
    SetInterface = 11,
    SetSel = 48,          // SuperSpeed: the host's exit latencies (6 bytes)
    SetIsochDelay = 49,   // SuperSpeed: the delay of the path to the device
};

} // namespace mvsim::detail
