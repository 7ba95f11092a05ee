#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/USB/UsbHost.h"

// What we choose from in a device's configuration, as the USB library parsed its descriptors: the
// interface to claim and the pipes of the one claimed. The descriptors come from the device, so the
// choice takes nothing on trust: lists are walked within their own sizes and the pipes stay few.
namespace plat {

struct UsbEndpointDescription {
    uint8_t address = 0;     // bEndpointAddress: number and direction bit
    uint8_t attributes = 0;  // bmAttributes: transfer type in the low two bits
    uint16_t maxPacket = 0;
};
struct UsbAltSettingDescription {
    uint8_t interfaceNumber = 0;
    std::vector<UsbEndpointDescription> endpoints;
};
struct UsbInterfaceDescription {
    std::vector<UsbAltSettingDescription> altSettings;
};
struct UsbConfigDescription {
    uint8_t value = 0;
    std::vector<UsbInterfaceDescription> interfaces;
};

// One pipe per endpoint number and direction: 15 of each at most.
inline constexpr size_t kMaxUsbPipes = 30;

// The number of the first interface's first setting; false when there is none.
bool FirstUsbInterface(const UsbConfigDescription& config, uint8_t& number);
// The pipes of the first setting of the first interface numbered number, in descriptor order: bulk,
// interrupt and isochronous endpoints numbered 1 to 15, each number and direction once (a repeat
// is passed over). False when no interface has that number.
bool UsbInterfacePipes(const UsbConfigDescription& config, uint8_t number, std::vector<UsbPipeInfo>& out);
// The pipe reference (1 on) of the index-th pipe of a type and direction; false when there is none.
bool FindUsbPipe(const std::vector<UsbPipeInfo>& pipes, uint8_t type, uint8_t direction, uint32_t index,
                 uint8_t& pipe);

}  // namespace plat
