/*
 * Converts a structure received from the host into a flat list of shape commands. Parse walks the
 * entries by decimal index, reads type, coordinates and brightness from them, and draws on two
 * allowances, one for vertices and keys and one for overall work, that limit how much of a large
 * input is read. Entries that cannot be read or afforded are skipped without an error.
 */
#include "Korrath/ShapeCmds.h"

#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

float Float(const plat::PlugInStructure& entry, const char* key, float otherwise = 0) {
    const plat::PlugInValue* v = entry.Find(key);
    return v ? static_cast<float>(v->NumberValue()) : otherwise;
}

// "typ" as unsigned; a value no unsigned number holds reads as an unknown type.
bool Type(const plat::PlugInStructure& entry, uint32_t& type) {
    const plat::PlugInValue* v = entry.Find("typ");
    double n = v ? v->NumberValue() : 0;
    // Written so that NaN fails as well. A missing "typ" counts as 0, and 2.7 is cut to 2.
    if (!(n >= 0 && n < 4294967296.0)) return false;
    type = static_cast<uint32_t>(n);
    return true;
}

// Values of a structure by decimal index: at their position in an array, else through a map of
// the keys made on the first miss, so that reading every index stays linear.
class IndexedEntries {
public:
    explicit IndexedEntries(const plat::PlugInStructure& s) : fS(s) {}
    const plat::PlugInValue* At(size_t i) {
        std::string key = std::to_string(i);
        if (i < fS.Count() && fS.KeyAt(i) == key) return &fS.ValueAt(i);
        if (!fIndexed) {
            // A repeated key keeps its first position, as emplace does not overwrite. The map
            // holds views of the keys, so the structure must outlive this object and stay
            // unchanged.
            for (size_t k = 0; k < fS.Count(); ++k) fKeys.emplace(fS.KeyAt(k), k);
            fIndexed = true;
        }
        auto it = fKeys.find(key);
        return it == fKeys.end() ? nullptr : &fS.ValueAt(it->second);
    }

private:
    const plat::PlugInStructure& fS;
    std::unordered_map<std::string_view, size_t> fKeys;
    bool fIndexed = false;
};

}  // namespace

void CShapeCmds::Parse(const plat::PlugInStructure* command, size_t work) {
    fCmds.clear();
    if (!command) return;
    size_t count = std::min(command->Count(), kMaxEntries);
    IndexedEntries entries(*command);
    size_t budget = kMaxTotalVertices;
    // Structures of more than a few keys are searched key by key: each one read takes its size
    // from the budget, or is passed over.
    auto affordable = [&budget, &work](const plat::PlugInStructure& s) {
        if (s.Count() <= 16) return true;
        // A structure of 100 keys with 50 left in either allowance is refused, and nothing is
        // charged for it.
        if (s.Count() > budget || s.Count() > work) return false;
        budget -= s.Count();
        work -= s.Count();
        return true;
    };
    const auto step = [&work] { return work > 0 ? (--work, true) : false; };
    for (size_t i = 0; i < count && step(); ++i) {
        const plat::PlugInValue* value = entries.At(i);
        const plat::PlugInStructure* entry = value ? value->StructureValue() : nullptr;
        SCmd cmd;
        if (!entry) {
            // An index without a structure still adds a default command, whereas an entry refused
            // below adds none.
            fCmds.push_back(std::move(cmd));
            continue;
        }
        if (!affordable(*entry) || !Type(*entry, cmd.type)) continue;
        switch (cmd.type) {
            case kRect:
                cmd.v[0] = Float(*entry, "l");
                cmd.v[1] = Float(*entry, "r");
                cmd.v[2] = Float(*entry, "b");
                cmd.v[3] = Float(*entry, "t");
                break;
            case kPolygon:
                if (const plat::PlugInValue* vtc = entry->Find("vtc")) {
                    if (const plat::PlugInStructure* vertices = vtc->StructureValue()) {
                        // This continue belongs to the outer loop, so a polygon with too many
                        // vertices for the allowances is dropped whole rather than cut short.
                        if (vertices->Count() > budget || vertices->Count() > work) continue;
                        budget -= vertices->Count();
                        work -= vertices->Count();
                        IndexedEntries byIndex(*vertices);
                        for (size_t j = 0; j < kMaxVertices; ++j) {
                            const plat::PlugInValue* vertex = byIndex.At(j);
                            // The list ends at the first missing index: keys 0, 1 and 3 give two
                            // vertices.
                            if (!vertex) break;
                            SVtx p;
                            const plat::PlugInStructure* xy = vertex->StructureValue();
                            if (xy && affordable(*xy)) {
                                p.x = Float(*xy, "0");
                                p.y = Float(*xy, "1");
                            }
                            // A vertex that is no structure, or too large a one, still takes its
                            // place, with the default coordinates of SVtx.
                            cmd.vtx.push_back(p);
                        }
                    }
                }
                break;
            case kCircle:
                cmd.v[0] = Float(*entry, "x");
                cmd.v[1] = Float(*entry, "y");
                cmd.v[2] = Float(*entry, "r");
                break;
            default:
                continue;
        }
        cmd.grey = Float(*entry, "brt", 1.0f);
        fCmds.push_back(std::move(cmd));
    }
}
