/*
 * Drives the inputs of units from outside control sources such as DMX, MIDI, a sound spectrum and
 * OSC. Document records are turned into bindings, grouped by unit and found by input key, each
 * with its own copy of the control record and the fields read from it. Polled sources are read in
 * Evaluate, while OSC messages are pushed in by the hub; both paths map the value by the kind of
 * the input and end in SetValue. Color components that arrive by OSC are stored first and used at
 * the next evaluation. The public entry points take the lock, if there is one, and the Locked
 * methods expect it held.
 */
#include "Orbilume/CSources/Engine/CCtlInBinder.h"

#include <algorithm>
#include <cmath>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Lib3/LSources/String/UWord.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscPattern.h"

// Adding an input type moves the count and stops the build until the binder's list follows.
static_assert(CCtlInBinder::kLocal == uint32_t(UCtlAttr::kInputTypeCount),
              "the binder's sources are UCtlAttr's input types, in its order");

namespace {

using T = CDocModelTypes;

// Nested control sets are found within this many parents of a changed record.
constexpr int kMaxControlDepth = 16;

// The reference is made from the address of the caller's pointer, so the argument has to be a
// named variable.
CRecordRef Ref(const CRecord*& record) {
    return CRecordRef(const_cast<CRecord**>(&record));
}

int TypeOf(const CRecord* control) {
    return control ? UCtlAttr::GetInCtlType(Ref(control)) : 0;
}

uint32_t NowMs() {
    // The cut to 32 bits wraps after about 49.7 days; OnOscLocked compares stamps by signed
    // difference to allow for it.
    return static_cast<uint32_t>(GetEventTimeMs());
}

// A number's text with the number it reads as. One named text, returned on every path, so that it
// is made in place (LString has no move).
LString NumberText(bool integer, double value, uint8_t decimals, float& number) {
    double shown = 0;
    LString text =
        integer ? CCtlInBinder::IntegerText(value, shown) : UWord::FloatSuppress(value, decimals, shown);
    number = CUnitParam::FloatOf(shown);
    return text;
}

// Without a lock the guard is empty and the caller has to keep the threads apart.
std::unique_lock<plat::OrderedMutex> Guard(plat::OrderedMutex* lock) {
    return lock ? std::unique_lock<plat::OrderedMutex>(*lock) : std::unique_lock<plat::OrderedMutex>();
}

}  // namespace

int CCtlInBinder::SourceOf(const CRecord* control) {
    return TypeOf(control);
}

CtlBinding::~CtlBinding() {
    // The binding owns its copy of the control record.
    CRecord::Delete(control);
}

void CtlBinding::Reset() {
    // The stored OSC components are not touched here.
    lastText = LString();
    moved = false;
}

CtlBinding* CtlUnitBindings::Find(const LString& key) const {
    for (const auto& b : bindings) {
        // The unit keeps ownership. The pointer survives growth of the vector, which moves just
        // the owning pointers, but not removal of the binding.
        if (b->key == key) return b.get();
    }
    return nullptr;
}

CCtlInBinder::CCtlInBinder(CCtlInHub* hub) : fHub(hub) {
    // Without a hub no OSC arrives and SourceValue serves kLocal alone.
    if (fHub) fOscListener = fHub->ConnectOsc(&CCtlInBinder::OscProc, this);
}

CCtlInBinder::~CCtlInBinder() {
    // The hub holds this object as the callback's context, so the connection must end before the
    // members are destroyed.
    fOscListener.Disconnect();
}

float CCtlInBinder::LocalValue(uint32_t) {
    return 0;
}

// --- bindings ---------------------------------------------------------------------------------

void CCtlInBinder::UpdateFromInput(CRecord* input) {
    auto lock = Guard(fLock);
    UpdateLocked(input);
}

// Brings the binding of one input in line with its record; records other than an INPT directly
// under a UNIT are ignored. A control of type kNone removes the binding, otherwise the unit and
// the binding are made when missing.
void CCtlInBinder::UpdateLocked(CRecord* input) {
    if (!input || !input->IsOfType(T::kDomain, T::kINPT)) return;
    const CRecord* unitRecord = input->Parent();
    if (!unitRecord || !unitRecord->IsOfType(T::kDomain, T::kUNIT)) return;
    const uint32_t unitId = unitRecord->GetUInt(T::kUnitId);
    const LString& key = input->GetString(T::kInptKey);
    const CRecord* control = input->GetSubRecord(T::kInptCtl);
    if (TypeOf(control) == kNone) {
        RemoveLocked(unitId, key);
        return;
    }
    CtlUnitBindings* unit = nullptr;
    for (auto& u : fUnits) {
        if (u->unitId == unitId) unit = u.get();
    }
    if (!unit) {
        fUnits.push_back(std::make_unique<CtlUnitBindings>());
        unit = fUnits.back().get();
        unit->unitId = unitId;
        // Mirrors the size of fUnits and is stored after each change to it. Relaxed order passes
        // on the number alone, so a reader still needs the lock to touch the units.
        fUnitCount.store(static_cast<uint32_t>(fUnits.size()), std::memory_order_relaxed);
    }
    CtlBinding* binding = unit->Find(key);
    if (!binding) {
        unit->bindings.push_back(std::make_unique<CtlBinding>());
        binding = unit->bindings.back().get();
        binding->key = key;
    }
    binding->control = CRecord::Clone(control, binding->control);
    // Evaluation uses these fields and not the record, so they must be read again whenever the
    // copy is replaced, and after it.
    binding->source.Read(binding->control);
    binding->Reset();
}

void CCtlInBinder::RemoveInput(CRecord* input) {
    if (!input || !input->IsOfType(T::kDomain, T::kINPT)) return;
    const CRecord* unitRecord = input->Parent();
    if (!unitRecord || !unitRecord->IsOfType(T::kDomain, T::kUNIT)) return;
    // The unit's id comes from the parent record, so the input must still be attached when this is
    // called.
    auto lock = Guard(fLock);
    RemoveLocked(unitRecord->GetUInt(T::kUnitId), input->GetString(T::kInptKey));
}

void CCtlInBinder::RemoveLocked(uint32_t unitId, const LString& key) {
    for (size_t i = 0; i < fUnits.size(); ++i) {
        auto& list = fUnits[i]->bindings;
        if (fUnits[i]->unitId != unitId) continue;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& b) { return b->key == key; }),
                   list.end());
        // A unit goes with its last binding. The erase ends the life of list and shifts the
        // indexes, so the loop has to stop right after.
        if (list.empty()) fUnits.erase(fUnits.begin() + static_cast<long>(i));
        break;
    }
    fUnitCount.store(static_cast<uint32_t>(fUnits.size()), std::memory_order_relaxed);
}

void CCtlInBinder::RemoveUnit(uint32_t unitId) {
    auto lock = Guard(fLock);
    fUnits.erase(
        std::remove_if(fUnits.begin(), fUnits.end(), [&](const auto& u) { return u->unitId == unitId; }),
        fUnits.end());
    fUnitCount.store(static_cast<uint32_t>(fUnits.size()), std::memory_order_relaxed);
}

void CCtlInBinder::ResetAll() {
    auto lock = Guard(fLock);
    for (auto& u : fUnits) {
        for (auto& b : u->bindings) b->Reset();
    }
}

CtlUnitBindings* CCtlInBinder::FindUnitBindings(uint32_t unitId) {
    auto lock = Guard(fLock);
    for (auto& u : fUnits) {
        // The lock ends with the call; the pointer holds until the unit is removed, which also
        // happens when its last binding goes.
        if (u->unitId == unitId) return u.get();
    }
    return nullptr;
}

CtlBinding* CCtlInBinder::FindBinding(CtlUnitBindings* unit, const LString& key) {
    if (!unit) return nullptr;
    auto lock = Guard(fLock);
    return unit->Find(key);
}

// Gives the unit's keys with their moved flags, as copies that stay good after the lock is
// released. An unknown unit leaves out empty and returns false.
bool CCtlInBinder::BoundKeys(uint32_t unitId, std::vector<std::pair<LString, bool>>& out) {
    out.clear();
    auto lock = Guard(fLock);
    for (auto& u : fUnits) {
        if (u->unitId != unitId) continue;
        for (auto& b : u->bindings) out.emplace_back(b->key, b->moved);
    }
    return !out.empty();
}

// Climbs from a changed record through parameter sets and their entries to the input whose control
// field holds them. An entry in a nested set goes by way of that set, the outer entry and the
// control set to the INPT, which is found on the fourth pass. Reaching the INPT through another
// field, or meeting a record of another type, gives null.
CRecord* CCtlInBinder::InputOfControlChange(CRecord* record) {
    for (int depth = 0; record && depth < kMaxControlDepth; ++depth) {
        CRecord* parent = record->Parent();
        if (!parent) return nullptr;
        if (parent->IsOfType(T::kDomain, T::kINPT))
            return record->FieldInParent() == T::kInptCtl ? parent : nullptr;
        if (!record->IsOfType(CParamSet::kDomain, CParamSet::kSet) &&
            !record->IsOfType(CParamSet::kDomain, CParamSet::kEntry))
            return nullptr;
        record = parent;
    }
    return nullptr;
}

// --- sources ----------------------------------------------------------------------------------

bool CCtlInBinder::SourceValue(const CRecord* control, float& value) {
    CtlSourceFields fields;
    fields.Read(control);
    return SourceValue(fields, value);
}

// Reads a source's present value; the DMX and MIDI sources are scaled to 0 to 1. False means there
// is nothing to apply, and the caller must then ignore value.
bool CCtlInBinder::SourceValue(const CtlSourceFields& control, float& value) {
    const int source = control.type;
    if (source == kLocal) {
        value = LocalValue(kLocal);
        return std::isfinite(value);
    }
    if (!fHub) return false;
    double v = 0;
    switch (source) {
        case kDmx:
            v = fHub->DmxValue(static_cast<uint32_t>(control.dmxCh)) / 255.0;
            break;
        case kDmx2: {
            const auto ch = static_cast<uint32_t>(control.dmxCh);
            // The next slot is the low byte. The last slot has no neighbor and takes 0 for it, so
            // its top value is 65280 / 65535, about 0.996. Elsewhere 255 and 255 give exactly 1.
            const uint32_t low = ch + 1 < CCtlInHub::kDmxSlots ? fHub->DmxValue(ch + 1) : 0;
            v = (fHub->DmxValue(ch) * 256.0 + low) / 65535.0;
            break;
        }
        case kMidiCc:
            v = fHub->MidiCc(static_cast<uint32_t>(control.midiCh), static_cast<uint32_t>(control.midiCc)) /
                127.0;
            break;
        case kMidiNote: {
            const auto ch = static_cast<uint32_t>(control.midiCh);
            const uint8_t note = fHub->MidiLastNote(ch);
            v = note / 127.0;
            // With midiNg set, the note counts while the top bit of its state byte is set and
            // falls to 0 afterwards; without it the last note number stays.
            if (control.midiNg && !(fHub->MidiNote(ch, note) & 0x80)) v = 0;
            break;
        }
        case kMidiVelocity: {
            const auto ch = static_cast<uint32_t>(control.midiCh);
            const bool useNote = control.midiNs;
            const uint8_t note = fHub->MidiNote(ch, static_cast<uint32_t>(control.midiNn));
            // The low seven bits of a note's state are its velocity, the top bit tells whether it
            // sounds. A state of 0xE4 gives 100 / 127, about 0.787; 0x64 gives the same without
            // midiNg and 0 with it.
            uint32_t velocity = useNote ? (note & 0x7F) : fHub->MidiLastVelocity(ch);
            if (control.midiNg) {
                if ((useNote && !(note & 0x80)) || (!useNote && fHub->MidiHeldCount(ch) == 0)) velocity = 0;
            }
            v = velocity / 127.0;
            break;
        }
        case kSpectrum: {
            float bands[CCtlInHub::kBands];
            fHub->Spectrum(bands);
            // The strongest band stands for the whole spectrum.
            v = *std::max_element(bands, bands + CCtlInHub::kBands);
            break;
        }
        default:
            // kOsc ends here as well, since its values come in through OnOsc and are not polled.
            return false;
    }
    value = static_cast<float>(v);
    return true;
}

void CCtlInBinder::MappingRange(const CtlSourceFields& control, float& min, float& max) {
    if (control.type == kLocal) {
        min = 0;
        max = 1;
        return;
    }
    // The caller passes in the input's own range, and the control replaces just the ends it sets.
    // With 0 to 100 and a minimum of 20, a source value of 0.5 maps to 60.
    if (!control.range) return;
    if (control.hasMin) min = control.min;
    if (control.hasMax) max = control.max;
}

LString CCtlInBinder::IntegerText(double value) {
    double shown = 0;
    return IntegerText(value, shown);
}

LString CCtlInBinder::IntegerText(double value, double& shown) {
    // In single precision, as the values are: 2.5 rounds to 3.
    float f = std::isfinite(value) ? static_cast<float>(value) : 0.0f;
    // Rounds halves away from zero, so -2.5 gives -3. The addend is the float just below 0.5: with
    // 0.5 itself, 0.49999997 would add up to 1 in single precision and round wrongly.
    f += std::copysign(0.49999997f, f);
    // The clamp works in double because a float cannot hold 2147483647. A value of 3e9 gives that
    // limit, and NaN or infinity was already turned into 0.
    return UWord::FloatSuppress(std::trunc(std::clamp(static_cast<double>(f), -2147483648.0, 2147483647.0)),
                                0, shown);
}

void CCtlInBinder::RgbToHsv(const float rgb[3], float hsv[3]) {
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    float h = 0;
    // Gray has no hue and keeps 0. Pure blue gives 4 / 6, about 0.667.
    if (delta > 0) {
        if (max == r)
            h = (0 + (g - b) / delta) / 6;
        else if (max == g)
            h = (2 + (b - r) / delta) / 6;
        else
            h = (4 + (r - g) / delta) / 6;
        // Reds leaning to blue come out negative: 1, 0, 0.5 gives -0.083 and becomes 0.917. A tiny
        // negative hue can round up to 1 here, which the next line takes back to 0.
        if (h < 0) h += 1;
        if (h >= 1) h -= 1;
    }
    hsv[0] = h;
    hsv[1] = max > 0 ? delta / max : 0;
    hsv[2] = max;
}

void CCtlInBinder::HsvToRgb(const float hsv[3], float rgb[3]) {
    const float h = hsv[0], s = hsv[1], v = hsv[2];
    // A hue of 1 (or beyond) is hue 0 again.
    const bool wraps = !(6 * h < 6) || !(h >= 0);
    const int i = wraps ? 0 : static_cast<int>(std::floor(6 * h));
    const float f = wraps ? 0.0f : 6 * h - static_cast<float>(i);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // One row for each sixth of the hue circle. Hue 0.5 at full saturation and value gives i = 3
    // and f = 0, so p = 0, q = 1 and the row reads 0, 1, 1, which is cyan.
    const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int c = 0; c < 3; ++c) rgb[c] = table[i][c];
}

// Takes the present color in rgba and overwrites it. With kRgb or kHsv the four components have
// sources of their own, and one without a source or a value keeps its present share, alpha
// included.
bool CCtlInBinder::ColorValue(CtlBinding& binding, float rgba[4]) {
    const int source = binding.source.type;
    if (source == kRgb || source == kHsv) {
        float comps[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
        if (source == kHsv) RgbToHsv(rgba, comps);
        for (int c = 0; c < 4; ++c) {
            const CtlSourceFields& compo = binding.source.compo[c];
            const int type = compo.type;
            if (type == kNone) continue;
            float v = 0;
            if (type == kOsc) {
                // A negative slot holds no value. OnOscLocked stores 0 to 1, so a component is
                // used from its first message on.
                if (binding.osc[c] >= 0) comps[c] = binding.osc[c];
            } else if (SourceValue(compo, v)) {
                comps[c] = v;
            }
        }
        if (source == kHsv) {
            HsvToRgb(comps, rgba);
            rgba[3] = comps[3];
        } else {
            for (int c = 0; c < 4; ++c) rgba[c] = comps[c];
        }
        return true;
    }
    float g = 0;
    if (!SourceValue(binding.source, g)) return false;
    // A single source gives an opaque gray: 0.5 becomes 0.5, 0.5, 0.5, 1.
    rgba[0] = rgba[1] = rgba[2] = g;
    rgba[3] = 1.0f;
    return true;
}

// --- evaluation -------------------------------------------------------------------------------

void CCtlInBinder::Evaluate() {
    auto lock = Guard(fLock);
    EvaluateLocked();
}

LString CCtlInBinder::EvaluatedText(CtlUnitBindings& unit, CtlBinding& b, bool& ok, bool& hasNumber,
                                    float& number) {
    ok = false;
    hasNumber = false;
    float min = 0, max = 0;
    uint8_t decimals = 0;
    // ValueKind supplies the input's own range and decimals, which MappingRange may then override.
    const uint32_t kind = ValueKind(unit, b, min, max, decimals);
    float v = 0;
    // Each text is returned as made (no copy, no count taken and dropped).
    switch (kind) {
        case kNumberKind:
        case kIntegerKind: {
            if (!SourceValue(b.source, v)) return LString();
            MappingRange(b.source, min, max);
            // Taken in double because max - min of two large floats can overflow a float. With -10
            // to 10, a source value of 0.25 gives -5.
            const double mapped = min + (static_cast<double>(max) - min) * v;
            if (!std::isfinite(mapped)) return LString();
            ok = true;
            hasNumber = true;
            return NumberText(kind == kIntegerKind, mapped, decimals, number);
        }
        case kColorKind: {
            float rgba[4];
            // Starts from the present color, so that components without a source keep their share.
            CUnitParam::ParseRgba(CurrentText(unit, b), rgba);
            if (!ColorValue(b, rgba)) return LString();
            ok = true;
            return CUnitParam::FormatRgba(rgba);
        }
        case kTextKind:
            if (!SourceValue(b.source, v)) return LString();
            ok = true;
            return UWord::FloatSuppress(v, 3);
        default:
            return LString();
    }
}

void CCtlInBinder::EvaluateLocked() {
    // Set for the whole pass, so code reached through SetValue can tell that the change comes from
    // an evaluation.
    fEvaluating = true;
    for (size_t u = 0; u < fUnits.size(); ++u) {
        CtlUnitBindings& unit = *fUnits[u];
        for (size_t i = 0; i < unit.bindings.size(); ++i) {
            CtlBinding& b = *unit.bindings[i];
            const int source = b.source.type;
            // Plain OSC bindings are served as messages arrive. Color bindings are not skipped,
            // because their stored OSC components are applied here.
            if (source == kNone || source == kOsc) continue;
            bool ok = false, hasNumber = false;
            float number = 0;
            LString text = EvaluatedText(unit, b, ok, hasNumber, number);
            if (ok) SetValue(unit, b, text, hasNumber ? &number : nullptr, true);
        }
    }
    fEvaluating = false;
}

// --- OSC ----------------------------------------------------------------------------------------

void CCtlInBinder::OscProc(void* context, OscPattern& pattern, const OscArg* args, uint32_t count) {
    static_cast<CCtlInBinder*>(context)->OnOsc(pattern, args, count);
}

void CCtlInBinder::OnOsc(OscPattern& pattern, const OscArg* args, uint32_t count) {
    auto lock = Guard(fLock);
    OnOscLocked(pattern, args, count);
}

void CCtlInBinder::OnOscLocked(OscPattern& pattern, const OscArg* args, uint32_t count) {
    const uint32_t now = fClock ? fClock() : NowMs();
    // The signed difference holds across the wrap of the clock: a stamp of 0xFFFFFF00 and a time
    // of 0x100 are 512 ms apart and count as recent.
    const bool recent = fRecent && static_cast<int32_t>(now - fRecentStamp) <= 1000;
    // An old mark must be dropped, or the difference would turn negative after some 25 days and
    // look recent again. It happens before the return below, so a message without arguments clears
    // it too.
    if (!recent) fRecent = 0;
    if (count == 0 || !args) return;
    const OscArg& arg = args[0];
    const float f = arg.AsFloat();
    for (auto& unitPtr : fUnits) {
        CtlUnitBindings& unit = *unitPtr;
        for (auto& bPtr : unit.bindings) {
            CtlBinding& b = *bPtr;
            const int source = b.source.type;
            if (source == kRgb || source == kHsv) {
                for (int c = 0; c < 4; ++c) {
                    const CtlSourceFields& compo = b.source.compo[c];
                    if (compo.type != kOsc || !std::isfinite(f)) continue;
                    if (!pattern.IsMatch(compo.oscAddress.CStr())) continue;
                    // Only stored here; ColorValue mixes it with the other components at the next
                    // evaluation.
                    b.osc[c] = std::clamp(f, 0.0f, 1.0f);
                    ComponentArrived();
                }
                continue;
            }
            if (source != kOsc || !pattern.IsMatch(b.source.oscAddress.CStr())) continue;
            float min = 0, max = 0;
            uint8_t decimals = 0;
            const uint32_t kind = ValueKind(unit, b, min, max, decimals);
            const bool range = b.source.range;
            MappingRange(b.source, min, max);
            // With a range the argument is taken as a share of it and is not clamped: 0.25 in 0 to
            // 200 gives 50, and 1.5 gives 300. Without one it is the value itself.
            const double mapped = range ? min + (static_cast<double>(max) - min) * f : f;
            LString text;
            bool hasNumber = false;
            double shown = 0;
            switch (kind) {
                case kNumberKind:
                    // Inside the switch, continue goes on to the next binding and leaves this
                    // one's value alone.
                    if (!std::isfinite(mapped)) continue;
                    text = UWord::FloatSuppress(mapped, decimals, shown);
                    hasNumber = true;
                    break;
                case kIntegerKind:
                    if (range && !std::isfinite(mapped)) continue;
                    // Without a range the argument's integer form is used and not f, as a float is
                    // exact for whole numbers just up to 16777216.
                    text = range ? IntegerText(mapped, shown) : UWord::FloatSuppress(arg.AsInt(), 0, shown);
                    hasNumber = true;
                    break;
                case kColorKind: {
                    if (!std::isfinite(f)) continue;
                    // A color takes the argument as a gray level, whatever range the control has.
                    const float g = std::clamp(f, 0.0f, 1.0f);
                    const float rgba[4] = {g, g, g, 1.0f};
                    text = CUnitParam::FormatRgba(rgba);
                    break;
                }
                case kTextKind:
                    text = LString(arg.AsText(3).c_str());
                    break;
                default:
                    continue;
            }
            const float number = CUnitParam::FloatOf(shown);
            // recent was settled before the loop, so one message treats its bindings alike. Colors
            // and texts leave shown at 0, so they pass no number.
            SetValue(unit, b, text, hasNumber ? &number : nullptr, recent);
        }
    }
}
