// The shape plug-in's "Command" structure, built by a small stack machine from the input so that
// values may be shared and repeated as a composition's structures can be: numbers, texts, keyed
// and indexed structures. The parsed list must stay within its bounds, and every polygon's
// triangles must index its own vertices.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Korrath/PolygonTriangles.h"
#include "Korrath/ShapeCmds.h"
#include "fuzz/FuzzReader.h"

namespace {

using plat::PlugInStructure;
using plat::PlugInValue;

struct Reader : FuzzReader {
    double Number() {
        switch (Byte() % 6) {
            case 0:
                return Byte();
            case 1:
                return -double(Byte());
            case 2:
                return Byte() / 16.0;
            case 3:
                return 1e300;
            case 4:
                return 4294967296.0 + Byte();
            default: {
                uint64_t bits = 0;
                for (int i = 0; i < 8; ++i) bits = bits << 8 | Byte();
                double d;
                static_assert(sizeof d == sizeof bits);
                __builtin_memcpy(&d, &bits, sizeof d);
                return d;
            }
        }
    }
};

const char* const kKeys[] = {"typ", "l", "r", "b", "t", "x",  "y",  "brt",
                             "vtc", "0", "1", "2", "3", "10", "01", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    Reader in{{data, size}};
    std::vector<PlugInValue> stack;
    // The work of a run grows with the input, not with what the caps would allow: a short input
    // stays a short run.
    const size_t work = 64 * size + 64;
    size_t repeated = 0;  // values appended by repeats
    while (in.n > 0) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
            case 0:
                stack.push_back(PlugInValue::Number(in.Number()));
                break;
            case 1:
                stack.push_back(PlugInValue::String(std::string(1, char(in.Byte()))));
                break;
            case 2:
            case 3: {
                // A structure of the top values, under keys from the table (op 2) or by index (op 3).
                const size_t count = std::min<size_t>(in.Byte() % 16, stack.size());
                PlugInStructure s;
                for (size_t i = stack.size() - count; i < stack.size(); ++i) {
                    if (op % 8 == 2)
                        s.Set(kKeys[in.Byte() % 16], stack[i]);
                    else
                        s.Append(stack[i]);
                }
                stack.resize(stack.size() - count);
                stack.push_back(PlugInValue::Structure(std::move(s)));
                break;
            }
            case 4: {
                // An array of one shared value, many times.
                if (stack.empty()) break;
                const size_t times = size_t(in.Byte()) << 8 | in.Byte();
                if (repeated + times > work) break;
                repeated += times;
                PlugInStructure s;
                for (size_t i = 0; i < times; ++i) s.Append(stack.back());
                stack.back() = PlugInValue::Structure(std::move(s));
                break;
            }
            case 5:
                if (!stack.empty()) stack.push_back(stack[stack.size() - 1 - in.Byte() % stack.size()]);
                break;
            case 6:
                stack.push_back(PlugInValue::Boolean(in.Byte() & 1));
                break;
            default:
                if (!stack.empty()) stack.pop_back();
                break;
        }
    }
    CShapeCmds cmds;
    cmds.Parse(stack.empty() ? nullptr : stack.back().StructureValue(), work);
    if (cmds.Cmds().size() > CShapeCmds::kMaxEntries) std::abort();
    size_t vertices = 0;
    for (const CShapeCmds::SCmd& cmd : cmds.Cmds()) {
        if (cmd.type > CShapeCmds::kCircle) std::abort();
        if (cmd.vtx.size() > CShapeCmds::kMaxVertices) std::abort();
        vertices += cmd.vtx.size();
        if (cmd.type != CShapeCmds::kPolygon || cmd.vtx.size() > 4096) continue;
        const std::vector<uint32_t> triangles = PolygonTriangles(cmd.vtx.size());
        if (triangles.size() != (cmd.vtx.size() < 3 ? 0 : 3 * (cmd.vtx.size() - 2))) std::abort();
        for (uint32_t i : triangles)
            if (i >= cmd.vtx.size()) std::abort();
    }
    if (vertices > CShapeCmds::kMaxTotalVertices) std::abort();
    return 0;
}
