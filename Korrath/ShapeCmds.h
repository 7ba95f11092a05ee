#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Composer/PlugInInterface.h"

// The shape list of the "Command" port: entries keyed "0", "1", ... up to the structure's count,
// each a rectangle, polygon or circle with a grey level.
class CShapeCmds {
public:
    enum : uint32_t { kRect = 0, kPolygon = 1, kCircle = 2 };
    // Bounds on what a composition can ask for.
    static constexpr size_t kMaxEntries = 65536;
    static constexpr size_t kMaxVertices = 65536;
    // Entries of vertex structures (and of any structure of more than 16 keys) the whole list
    // reads (four full polygons): entries may share one large structure, and an entry or polygon
    // that would pass this is left out (a vertex structure past it reads as 0, 0).
    static constexpr size_t kMaxTotalVertices = size_t(1) << 18;
    // The work of a parse: an entry read is one step, a vertex structure or a structure searched
    // key by key (see kMaxTotalVertices) as many as its keys. The caps above keep a parse within
    // kMaxWork.
    static constexpr size_t kMaxWork = kMaxEntries + kMaxTotalVertices;

    struct SVtx {
        float x = 0, y = 0;
    };
    struct SCmd {
        uint32_t type = kRect;
        float grey = 1.0f;
        float v[4] = {0, 0, 0, 0};  // rectangle l, r, b, t; circle x, y, r
        std::vector<SVtx> vtx;      // polygon
    };

    // Replaces the list. A missing or malformed entry is a degenerate rectangle (all 0, grey 1);
    // an entry of another type is left out, as is a polygon past kMaxTotalVertices. Null gives an
    // empty list. With less work than kMaxWork the list ends where reading on would pass it.
    void Parse(const plat::PlugInStructure* command, size_t work = kMaxWork);
    const std::vector<SCmd>& Cmds() const { return fCmds; }

private:
    std::vector<SCmd> fCmds;
};
