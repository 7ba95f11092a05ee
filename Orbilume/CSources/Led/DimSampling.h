#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDmxIO;
class CRecord;

// What the LED output samples per definition: grid, slots per dot, composition and the two tables
// (32 bits wide: every code of the record reads as it stands).
struct SDimDefInfo {
    std::string name;
    uint32_t columns = 1;
    uint32_t rows = 1;
    uint32_t slotsPerDot = 0;
    uint32_t prefix = 0;
    uint32_t suffix = 0;
    uint8_t composition = 1;
    std::vector<int32_t> dotOrder;  // one entry per cell, row-major, row 0 at the top
    std::vector<int32_t> channels;  // prefix values, the codes of one dot, suffix values

    // From a DIDF record; null gives the stand-in of a missing definition (1 × 1 dots, no slots).
    static SDimDefInfo FromRecord(const std::string& name, const CRecord* definition);
    // The slots of one device (as CDimDefStore::Footprint).
    uint64_t Footprint() const;
};

// One output: a USB DMX interface or a network universe, with its 513-byte universe.
struct SDimPort {
    enum : uint32_t { kUsb = 1, kNetwork = 2 };
    uint32_t kind = kNetwork;
    std::string serial;     // USB
    CDmxIO* io = nullptr;   // USB
    uint32_t universe = 0;  // network
    uint16_t used = 0;      // highest slot written + 1 (start code at 0); 0: nothing written
    uint8_t slots[513] = {};

    void Clear();
};

// A dot of a device that lies on the canvas: its pixel (y × width + x) and its dot number (>= 1).
struct SDimDot {
    uint32_t pixel;
    int32_t dot;
};

// One placed device: where its dots lie on the canvas (pixels, row 0 at the bottom).
struct SDimDevice {
    CRecord* record = nullptr;  // its DIDV
    SDimDefInfo* def = nullptr;
    SDimPort* port = nullptr;     // the first universe
    std::vector<SDimPort*> more;  // the following universes its slots reach (network), in order
    uint32_t firstSlot = 1;
    float x0 = 0, y0 = 0;        // first sample point
    float colDx = 0, colDy = 0;  // from one dot to the next in a row
    float rowDx = 0, rowDy = 0;  // from one row to the next
    // The dots on a canvas of planWidth × planHeight, row by row, made by ComputeGeometry; a frame
    // of another size (or a device placed by hand) walks the grid instead.
    std::vector<SDimDot> dots;
    uint32_t planWidth = 0, planHeight = 0;
    int32_t highestDot = 0;  // the highest dot number in dots (0 when empty)
};

namespace dimsample {

// Canvas geometry of a device: dot gap (taken as at most 2), canvas size, place, size and rotation
// in canvas units and degrees.
struct Placement {
    float posX = 0, posY = 0, width = 0, height = 0, rotation = 0;
};
// Also lists the device's dots on that canvas (SDimDevice::dots).
void ComputeGeometry(SDimDevice& device, uint32_t dotGap, uint32_t canvasWidth, uint32_t canvasHeight,
                     const Placement& place);
// Lists the dots of the device's grid and definition on a canvas of width × height.
void PlanDots(SDimDevice& device, uint32_t width, uint32_t height);

// Writes the device's slots into its ports from a frame of width × height pixels (0xAARRGGBB, row 0
// at the bottom). The slots run on from the first port's 512 into the following ports (slot 513 is
// slot 1 of device.more[0]); slots past the last port and dots that would cross it are not written;
// cells outside the canvas or at points that are not finite are skipped. Raises the used length of
// every port written.
void SampleDevice(const SDimDevice& device, const uint32_t* pixels, uint32_t width, uint32_t height);

// (R × 76 + G × 150 + B × 29) >> 8 of a 0xAARRGGBB pixel.
inline uint8_t Luminance(uint32_t pixel) {
    const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return static_cast<uint8_t>((r * 76 + g * 150 + b * 29) >> 8);
}

}  // namespace dimsample
