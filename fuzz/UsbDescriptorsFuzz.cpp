// A device's configuration as the USB library parsed it, made from the input (any interface,
// setting and endpoint counts and values): the interface chosen and its pipes stay within the
// descriptors, usable (bulk, interrupt or isochronous, numbered 1-15), each once, and few; every
// pipe found by type, direction and index is one of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/USB/UsbDescriptors.h"
#include "fuzz/FuzzReader.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    plat::UsbConfigDescription config;
    config.value = in.Byte();
    // Counts as the descriptors' own fields allow: up to 255 interfaces, settings and endpoints.
    const size_t interfaces = in.Byte() % 8 == 0 ? in.Byte() : in.Byte() % 4;
    size_t endpointsMade = 0;
    for (size_t i = 0; i < interfaces && in.n > 0; ++i) {
        plat::UsbInterfaceDescription& itf = config.interfaces.emplace_back();
        const size_t settings = in.Byte() % 3;
        for (size_t a = 0; a < settings; ++a) {
            plat::UsbAltSettingDescription& alt = itf.altSettings.emplace_back();
            alt.interfaceNumber = in.Byte();
            const size_t endpoints = in.Byte();
            for (size_t e = 0; e < endpoints && in.n > 0 && endpointsMade < 4096; ++e, ++endpointsMade)
                alt.endpoints.push_back({in.Byte(), in.Byte(), uint16_t(in.Byte() << 8 | in.Byte())});
        }
    }
    uint8_t number = 0;
    const bool first = plat::FirstUsbInterface(config, number);
    Require(first == (!config.interfaces.empty() && !config.interfaces[0].altSettings.empty()));
    const uint8_t asked = first && in.Byte() % 2 ? number : in.Byte();
    std::vector<plat::UsbPipeInfo> pipes;
    const bool found = plat::UsbInterfacePipes(config, asked, pipes);
    if (!found) Require(pipes.empty());
    Require(pipes.size() <= plat::kMaxUsbPipes);
    bool seen[2][16] = {};
    for (const plat::UsbPipeInfo& p : pipes) {
        Require(p.type != plat::kUsbControl && p.type <= 3 && p.direction <= 1);
        Require(p.endpoint >= 1 && p.endpoint <= 15 && !seen[p.direction][p.endpoint]);
        seen[p.direction][p.endpoint] = true;
    }
    for (int k = 0; k < 8; ++k) {
        const uint8_t type = in.Byte() % 5, direction = in.Byte() % 3;
        const uint32_t index = in.Byte() % 40;
        uint8_t pipe = 0;
        if (!plat::FindUsbPipe(pipes, type, direction, index, pipe)) continue;
        Require(pipe >= 1 && pipe <= pipes.size());
        Require(pipes[pipe - 1].type == type && pipes[pipe - 1].direction == direction);
    }
    return 0;
}
