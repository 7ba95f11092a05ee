/*
 * Chooses the interface to claim, lists its usable pipes and finds one by type, direction and
 * index. A pipe reference is a position in the list UsbInterfacePipes fills, plus one, so that
 * list must keep its order.
 */
#include "Platform/USB/UsbDescriptors.h"

namespace plat {

bool FirstUsbInterface(const UsbConfigDescription& config, uint8_t& number) {
    if (config.interfaces.empty() || config.interfaces[0].altSettings.empty()) return false;
    number = config.interfaces[0].altSettings[0].interfaceNumber;
    return true;
}

bool UsbInterfacePipes(const UsbConfigDescription& config, uint8_t number, std::vector<UsbPipeInfo>& out) {
    out.clear();
    for (const UsbInterfaceDescription& itf : config.interfaces) {
        if (itf.altSettings.empty() || itf.altSettings[0].interfaceNumber != number) continue;
        // Indexed by direction (0 or 1) and endpoint number, which the 0x0F mask keeps below 16.
        bool seen[2][16] = {};
        for (const UsbEndpointDescription& ep : itf.altSettings[0].endpoints) {
            UsbPipeInfo p;
            p.type = ep.attributes & 3;
            // Address 0x81 is endpoint 1, direction in.
            p.direction = (ep.address & 0x80) ? kUsbIn : kUsbOut;
            p.endpoint = ep.address & 0x0F;
            p.maxPacket = ep.maxPacket;
            if (p.type == kUsbControl || p.endpoint == 0 || seen[p.direction][p.endpoint]) continue;
            seen[p.direction][p.endpoint] = true;
            out.push_back(p);
        }
        return true;
    }
    return false;
}

bool FindUsbPipe(const std::vector<UsbPipeInfo>& pipes, uint8_t type, uint8_t direction, uint32_t index,
                 uint8_t& pipe) {
    const size_t n = pipes.size() < kMaxUsbPipes ? pipes.size() : kMaxUsbPipes;
    for (size_t i = 0; i < n; ++i) {
        // The index counts down only on pipes that pass both earlier tests, so index 1 passes over
        // the first match and takes the second.
        if (pipes[i].type != type || pipes[i].direction != direction || index-- != 0) continue;
        pipe = uint8_t(i + 1);
        return true;
    }
    return false;
}

}  // namespace plat
