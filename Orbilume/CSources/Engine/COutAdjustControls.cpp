/*
 * Reads the output adjustment's controls from a property tree and applies them to a unit record.
 * Each load replaces the list, and the other steps work from that list. Where a unit is given, a
 * control's id is matched with the key of one of its inputs, and a control without such an input
 * is passed over. Ranges, names and default texts come from the list, current values and OSC
 * addresses from the record.
 */
#include "Orbilume/CSources/Engine/COutAdjustControls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "Common/String/PropertyTree.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreString/LCharIn.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Engine/CCtlInDocBinder.h"
#include "Orbilume/CSources/Timecode/ScaledValueText.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileIO.h"

namespace {

using T = CDocModelTypes;

float Number(const PropertyTreeObject& o, const char* name) {
    const LString text = o.GetMemberValue(name);
    // Checked as the float it is kept as: a double beyond the float range becomes infinite.
    const float v = static_cast<float>(std::strtod(text.CStr(), nullptr));
    return std::isfinite(v) ? v : 0.0f;
}

// Counts the powers of ten below the scale: "prec" 1 with "scale" 100 passes p = 1 and p = 10 and
// gives 3, while a scale of 50 adds 2 as well. A scale of 1 or less adds none.
uint32_t Decimals(const PropertyTreeObject& o) {
    long precision = std::strtol(o.GetMemberValue("prec").CStr(), nullptr, 10);
    precision = precision < 0 ? 0 : std::min(precision, 6L);
    const double scale = std::strtod(o.GetMemberValue("scale").CStr(), nullptr);
    if (std::isfinite(scale))
        for (double p = 1.0; p < scale && precision < 6; p *= 10.0) ++precision;
    return static_cast<uint32_t>(precision);
}

// Depth first in file order; the reader bounds the nesting.
void Collect(const PropertyTreeMember& controls, std::vector<COutAdjustControls::Control>& out) {
    for (uint32_t i = 0; i < controls.ObjectCount(); ++i) {
        const PropertyTreeObject* o = controls.ObjectAt(i);
        if (!o) continue;
        // An object without an "id" is no control itself but may still group others, so its nested
        // list is visited below. At the limit further controls are dropped while the walk goes on.
        if (o->FindMember("id") && out.size() < COutAdjustControls::kMaxControls) {
            COutAdjustControls::Control c;
            c.id = o->GetMemberValue("id");
            c.type = o->GetMemberValue("type");
            c.name = o->GetMemberValue("name");
            c.min = Number(*o, "min");
            c.max = Number(*o, "max");
            const std::string text = ScaledValueText(*o);
            c.defaultText = LString(text.c_str());
            c.decimals = Decimals(*o);
            out.push_back(std::move(c));
        }
        if (const PropertyTreeMember* nested = o->FindMember("controls")) Collect(*nested, out);
    }
}

// Looks the type number up by name, counting from 1 until the table answers null; -1 when no type
// is called "osc".
int OscType() {
    for (int n = 1;; ++n) {
        const char* name = UCtlAttr::InCtlTypeName(n);
        if (!name) return -1;
        if (std::string(name) == "osc") return n;
    }
}

}  // namespace

std::string COutAdjustControls::DefaultPath() {
    return plat::BundleSharedSupportPath(plat::MainBundlePath()) + "/editor/outadj";
}

bool COutAdjustControls::Load(const std::string& path) {
    // Cleared before reading, so that a failed load does not leave the previous file's controls in
    // use.
    fControls.clear();
    std::string bytes;
    if (plat::ReadWholeFile(path, kMaxFileBytes, bytes) != plat::ReadFileResult::kOk) return false;
    return LoadText(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool COutAdjustControls::LoadText(const char* bytes, uint32_t length) {
    fControls.clear();
    PropertyTreeObject root;
    LCStrCharIn in(reinterpret_cast<const unsigned char*>(bytes), length);
    if (PropertyTreeReader::Parse(in, root) != PropertyTreeReader::kOk) return false;
    const PropertyTreeObject* obfx = root.FindMemberObject("obfx");
    const PropertyTreeMember* controls = obfx ? obfx->FindMember("controls") : nullptr;
    // A tree that parses but has no "controls" member fails too, whereas one with an empty list
    // succeeds and gives no controls.
    if (!controls) return false;
    Collect(*controls, fControls);
    return true;
}

const COutAdjustControls::Control* COutAdjustControls::Find(const LString& id) const {
    // With a repeated id the first control in file order is found.
    for (const Control& c : fControls)
        if (c.id == id) return &c;
    return nullptr;
}

void COutAdjustControls::AddRanges(CCtlInDocBinder& binder) const {
    for (const Control& c : fControls)
        if (c.IsNumeric()) binder.AddRange(c.id, c.min, c.max);
}

CRecord* COutAdjustControls::FindInput(const CRecord* unit, const LString& key) {
    if (!unit) return nullptr;
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
        CRecord* input = unit->GetElement(T::kUnitInputs, i);
        if (input && input->GetString(T::kInptKey) == key) return input;
    }
    return nullptr;
}

void COutAdjustControls::RestoreDefaults(CRecord* unit) const {
    for (const Control& c : fControls) {
        CRecord* input = FindInput(unit, c.id);
        // Compared as text, not as numbers: "1" is rewritten where the default reads "1.0". An
        // equal text is left alone, which spares the record a needless write.
        if (!input || input->GetString(T::kInptValue) == c.defaultText) continue;
        (void)CRecordRef(&input).SetString(nullptr, T::kInptValue, c.defaultText);
    }
}

// Appends to out without clearing it. A control is taken when its input has a source record of the
// "osc" type and a non-empty address.
void COutAdjustControls::OscControlList(const CRecord* unit, std::vector<OscControl>& out) const {
    const int osc = OscType();
    for (const Control& c : fControls) {
        CRecord* input = FindInput(unit, c.id);
        CRecord* ctrl = input ? input->GetSubRecord(T::kInptCtl) : nullptr;
        if (!ctrl || UCtlAttr::GetInCtlType(CRecordRef(&ctrl)) != osc) continue;
        const LString address = UCtlAttr::GetInCtlOscAdr(CRecordRef(&ctrl));
        if (address.IsEmpty()) continue;
        out.push_back({address, c.min, c.max, c.name, input->GetString(T::kInptValue)});
    }
}
