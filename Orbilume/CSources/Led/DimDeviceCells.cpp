/*
 * Turns stored device records into the numbers and texts of the list's cells, and cell input back
 * into record edits. LayoutScale chooses units and offsets, Shown applies them and GeometryItems
 * applies their inverse, so a change to one direction needs the same change in the other.
 * CEdits::Edit picks the rows, decides whether the edit continues the last one, has the items
 * built for that kind of setter and passes them to recordedit::Apply in a single call. The last
 * edit is remembered between calls until Forget clears it.
 */
#include "Orbilume/CSources/Led/DimDeviceCells.h"

#include <algorithm>
#include <cmath>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordMultiEdit.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"

using T = CDimTypes;

namespace dimcell {

namespace {

const char kAnuniv[] = "anuniv";
const char kDrsern[] = "drsern";

// A missing device, parameter set or entry reads as 0, so callers need no check of their own.
int32_t Anuniv(const CRecord* device) {
    CRecord* prms = device ? device->GetSubRecord(T::kDidvParams) : nullptr;
    if (!prms) return 0;
    return CParamSet::GetIntOr(CRecordRef(&prms), LString(kAnuniv), 0);
}

// Callers cast the result to integer types, which is undefined for NaN or a value out of range, so
// the bounds given must fit the target type.
double Clamp(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;  // NaN reads as the low end
    return v > hi ? hi : v;
}

}  // namespace

Scale LayoutScale(const CRecord* dims, const CRecord* device, const CRecord* def, bool lyodiv) {
    Scale s;
    // The defaults of Scale are the hundredths mode: a stored 0.25 shows as 25.
    if (!lyodiv) return s;
    s.pixels = true;
    s.posLimit = 1000;
    s.sizeLimit = 1000;
    s.step = 1;
    s.decimals = 0;
    const uint32_t cw = dims ? dims->GetUInt(T::kDimsCanvasWidth) : 0;
    const uint32_t ch = dims ? dims->GetUInt(T::kDimsCanvasHeight) : 0;
    // Half the longer side serves both axes, so proportions are kept: on a 200 by 100 canvas a
    // stored 1 is 100 pixels. The 0.5 for an empty canvas keeps the factor above zero, as
    // GeometryItems divides by it.
    s.s = (cw == 0 && ch == 0) ? 0.5 : double(std::max(cw, ch)) * 0.5;
    const uint64_t gap = dims ? dims->GetByte(T::kDimsDotGap) : 0;
    uint64_t nx = def ? def->GetUInt(T::kDidfColumns) : 0;
    uint64_t ny = def ? def->GetUInt(T::kDidfRows) : 0;
    if (device) {
        const double r = double(device->GetFloat(T::kDidvRotation)) * M_PI / 180.0;
        // True when the device is turned nearer to 90 or 270 degrees than to 0 or 180; its columns
        // then run down the canvas, so 8 by 2 counts as 2 by 8.
        if (std::sin(r) * std::sin(r) > 0.5) std::swap(nx, ny);
    }
    if (nx == 0) nx = 1;
    if (ny == 0) ny = 1;
    // The offset is half a pixel when the device's extent and the canvas side differ in parity.
    // With gap 0, 5 columns and a canvas 100 wide, 5 is odd and 100 even, so ox is 0.5; at s = 50
    // a stored 0.01 then shows as 0.
    s.ox = ((gap + 1) * nx) % 2 != cw % 2 ? 0.5 : 0;
    s.oy = ((gap + 1) * ny) % 2 != ch % 2 ? 0.5 : 0;
    return s;
}

LayoutValues Shown(const Scale& s, const CRecord* d) {
    LayoutValues v;
    if (!d) return v;
    v.x = double(d->GetFloat(T::kDidvPosX)) * s.s - s.ox;
    v.y = double(d->GetFloat(T::kDidvPosY)) * s.s - s.oy;
    v.w = double(d->GetFloat(T::kDidvWidth)) * s.s;
    v.h = double(d->GetFloat(T::kDidvHeight)) * s.s;
    // The wide bounds only keep the cast to int32_t defined; the limit of 180 degrees is applied
    // when a rotation is edited.
    v.rotation = int32_t(std::round(Clamp(double(d->GetFloat(T::kDidvRotation)), -1e6, 1e6)));
    return v;
}

// The value is masked to the width of its part and cannot spill into its neighbours, and the other
// bits stay as they were: 0x0123 with net 2 becomes 0x0223.
uint32_t WithPart(int32_t anuniv, Part part, int32_t value) {
    const uint32_t a = uint32_t(anuniv);
    switch (part) {
        case Part::kNet:
            return (a & ~0x7F00u) | ((uint32_t(value) << 8) & 0x7F00u);
        case Part::kSubNet:
            return (a & ~0xF0u) | ((uint32_t(value) << 4) & 0xF0u);
        case Part::kUniverse:
            return (a & ~0x0Fu) | (uint32_t(value) & 0x0Fu);
    }
    return a;
}

int32_t PartOf(int32_t anuniv, Part part) {
    switch (part) {
        case Part::kNet:
            return (anuniv >> 8) & 127;
        case Part::kSubNet:
            return (anuniv >> 4) & 15;
        case Part::kUniverse:
            return anuniv & 15;
    }
    return 0;
}

// First 10 with footprint 3 gives "- 12". The result is not capped at 512: first 511 with
// footprint 4 gives "- 514".
std::string EndChannelText(uint32_t first, uint64_t footprint) {
    const uint64_t last = footprint == 0 ? first : uint64_t(first) + footprint - 1;
    return "- " + std::to_string(last);
}

uint32_t SelectSerial(std::vector<PopupItem>& items, const std::string& serial) {
    if (items.empty()) items.push_back({});
    size_t selected = 0;
    if (!serial.empty()) {
        // The item count stands for "not found"; the search starts at 1 because item 0 means no
        // interface.
        selected = items.size();
        for (size_t i = 1; i < items.size(); ++i)
            if (!items[i].separator && items[i].title == serial) {
                selected = i;
                break;
            }
        if (selected == items.size()) {
            // A separator just before the last item marks a serial kept by an earlier call; it is
            // replaced, so repeated calls do not pile up unconnected serials.
            if (items.size() >= 2 && items[items.size() - 2].separator) {
                items.back() = {serial, false};
            } else {
                items.push_back({"", true});
                items.push_back({serial, false});
            }
            selected = items.size() - 1;
        }
    }
    // Drops the kept serial once it is no longer the selected one: none, A, separator, X with
    // serial A selects 1 and leaves none, A.
    if (selected != items.size() - 1 && items.size() >= 3 && items[items.size() - 2].separator)
        items.resize(items.size() - 2);
    return uint32_t(selected);
}

// This also removes a kept serial, so SelectSerial has to run afterwards to bring it back.
void FillInterfaces(std::vector<PopupItem>& items, const std::vector<std::string>& serials) {
    if (items.empty()) items.push_back({});
    items.resize(1);
    for (const std::string& s : serials) items.push_back({s, false});
}

// An empty reference stands for no holder, no root or a row past the end; Edit and its helpers
// test for it before they touch a device.
CRecordRef CEdits::DeviceRef(uint32_t row) const {
    CRecord* dims = fDims ? fDims->Root() : nullptr;
    if (!dims || row >= dims->ArrayCount(T::kDimsDevices)) return CRecordRef();
    return CRecordRef(&(*dims->GetRecordArray(T::kDimsDevices))[row]);
}

const char* CEdits::ActionName(Setter setter) {
    switch (setter) {
        case Setter::kX:
        case Setter::kY:
            return "Move Devices";
        case Setter::kW:
        case Setter::kH:
            return "Resize Devices";
        case Setter::kRotation:
            return "Rotate Devices";
        case Setter::kFirstChannel:
            return "Channel Change";
        case Setter::kNet:
        case Setter::kSubNet:
        case Setter::kUniverse:
        case Setter::kSacn:
            return "Universe Change";
        case Setter::kOutput:
            return "Output Change";
        case Setter::kInterface:
            return "Interface Change";
        case Setter::kDefinition:
            return "Definition Change";
    }
    return "Device Change";
}

void CEdits::Edit(LHandler* editor, uint32_t row, const std::vector<uint32_t>& selection, const void* control,
                  Setter setter, double number, const std::string& text, bool lyodiv) {
    // Leaves before fLast is written, so an edit of a missing row does not break a running series.
    if (!DeviceRef(row)) return;
    CRecordUndo::Named named(ActionName(setter));
    std::vector<uint32_t> rows;
    // With rows 2 and 5 selected, an edit in row 5 changes both and one in row 7 changes row 7
    // alone; a first channel typed in row 5 changes only row 5.
    if (setter != Setter::kFirstChannel &&
        std::find(selection.begin(), selection.end(), row) != selection.end())
        rows = selection;
    else
        rows = {row};
    // Must be compared before fLast is overwritten below. After Forget the remembered row is
    // UINT32_MAX, which matches no existing row, so the next edit starts anew.
    const bool same = fLast.row == row && fLast.setter == setter && fLast.control == control &&
                      fLast.selection == selection;
    fLast = {setter, control, selection, row};
    // The first channel is the row's own edit, never merged.
    const int merge = same && setter != Setter::kFirstChannel ? recordedit::kContinue : recordedit::kNew;

    std::vector<recordedit::Item> items;
    switch (setter) {
        case Setter::kX:
        case Setter::kY:
        case Setter::kW:
        case Setter::kH:
        case Setter::kRotation:
            GeometryItems(rows, setter, number, lyodiv, items);
            return recordedit::Apply(editor, fDims, items, merge);
        case Setter::kFirstChannel:
            items.push_back(
                recordedit::Scalar(DeviceRef(row), T::kDidvFirstSlot, uint32_t(Clamp(number, 1, 512))));
            return recordedit::Apply(editor, fDims, items, merge);
        case Setter::kOutput:
            for (uint32_t r : rows)
                items.push_back(
                    recordedit::Scalar(DeviceRef(r), T::kDidvConnection, uint8_t(Clamp(number, 0, 2))));
            return recordedit::Apply(editor, fDims, items, merge);
        default:
            break;
    }
    if (setter == Setter::kNet || setter == Setter::kSubNet || setter == Setter::kUniverse ||
        setter == Setter::kSacn) {
        AddressItems(rows, setter, number, items);
        return recordedit::Apply(editor, fDims, items, merge);
    }
    EditText(editor, rows, setter, text, merge);
}

// Position, size or rotation of each row's device, in layout units.
void CEdits::GeometryItems(const std::vector<uint32_t>& rows, Setter setter, double number, bool lyodiv,
                           std::vector<recordedit::Item>& items) const {
    // Edit has already resolved a row through DeviceRef, so the holder and its root are not null
    // here.
    const CRecord* dims = fDims->Root();
    auto defOf = [this](const CRecord* d) {
        return fDefs && d ? fDefs->Find(d->GetString(T::kDidvDefinition).CStr()) : nullptr;
    };
    for (uint32_t r : rows) {
        const CRecordRef ref = DeviceRef(r);
        if (!ref) continue;
        // Worked out for each row, since the offset depends on the device's own rotation and
        // definition: at s = 50 a typed X of 0 is stored as 0.01 with an offset of 0.5, and as 0
        // without one.
        const Scale s = LayoutScale(dims, ref.Get(), defOf(ref.Get()), lyodiv);
        double v = 0;
        uint32_t field = 0;
        switch (setter) {
            case Setter::kX:
                // The limit applies to the number as shown; the offset and factor of Shown are
                // undone after it.
                v = (Clamp(number, -s.posLimit, s.posLimit) + s.ox) / s.s;
                field = T::kDidvPosX;
                break;
            case Setter::kY:
                v = (Clamp(number, -s.posLimit, s.posLimit) + s.oy) / s.s;
                field = T::kDidvPosY;
                break;
            case Setter::kW:
                v = Clamp(number, 0, s.sizeLimit) / s.s;
                field = T::kDidvWidth;
                break;
            case Setter::kH:
                v = Clamp(number, 0, s.sizeLimit) / s.s;
                field = T::kDidvHeight;
                break;
            default:
                v = Clamp(number, -180, 180);
                field = T::kDidvRotation;
                break;
        }
        items.push_back(recordedit::Float(ref, field, float(v)));
    }
}

// A part of each row's universe address, as the text of its parameter entry.
void CEdits::AddressItems(const std::vector<uint32_t>& rows, Setter setter, double number,
                          std::vector<recordedit::Item>& items) const {
    // "anuniv" as the text of its entry: repeats of the edit continue one undo entry.
    for (uint32_t r : rows) {
        const CRecordRef ref = DeviceRef(r);
        CRecord* d = ref.Get();
        if (!d || !d->GetSubRecord(T::kDidvParams)) continue;
        const CRecordRef set(&d->Slot(T::kDidvParams).record);
        // Each row's own address is the base, so only the edited part becomes equal: universe 5
        // turns 0x0012 and 0x0134 into 0x0015 and 0x0135.
        const int32_t a = Anuniv(d);
        int32_t v = 0;
        switch (setter) {
            case Setter::kNet:
                v = int32_t(WithPart(a, Part::kNet, int32_t(Clamp(number, 0, 127))));
                break;
            case Setter::kSubNet:
                v = int32_t(WithPart(a, Part::kSubNet, int32_t(Clamp(number, 0, 15))));
                break;
            case Setter::kUniverse:
                v = int32_t(WithPart(a, Part::kUniverse, int32_t(Clamp(number, 0, 15))));
                break;
            default:
                // The sACN number replaces the whole address: 1 to 32768 is stored as 0 to 32767.
                v = int32_t(Clamp(number, 1, 32768)) - 1;
                break;
        }
        // A missing entry reads as 0: made as that, unrecorded, so the edit is of its text.
        int index = CParamSet::Find(set, LString(kAnuniv));
        if (index < 0) {
            CParamSet::PutIntAt(set, LString(kAnuniv), a);
            index = CParamSet::Find(set, LString(kAnuniv));
        }
        if (index < 0) continue;
        const CRecordRef entry(
            &(*d->GetSubRecord(T::kDidvParams)->GetRecordArray(CParamSet::kSetEntries))[uint32_t(index)]);
        items.push_back(
            recordedit::String(entry, CParamSet::kEntryValue, LString(std::to_string(v).c_str())));
    }
}

// The definition or the interface of each row's device, as one undo group.
void CEdits::EditText(LHandler* editor, const std::vector<uint32_t>& rows, Setter setter,
                      const std::string& text, int merge) const {
    // Field edits in one entry, so that picks on one control merge like the knobs' clicks.
    std::vector<recordedit::Item> items;
    const LString value(text.c_str());
    for (uint32_t r : rows) {
        const CRecordRef ref = DeviceRef(r);
        CRecord* d = ref.Get();
        if (!d) continue;
        if (setter == Setter::kDefinition) {
            items.push_back(recordedit::String(ref, T::kDidvDefinition, value));
            continue;
        }
        if (setter != Setter::kInterface || !d->GetSubRecord(T::kDidvParams)) continue;
        const CRecordRef set(&d->Slot(T::kDidvParams).record);
        LString now;
        // An entry is made only when there is a serial to store; one that exists is set to empty
        // text, not removed.
        if (CParamSet::Find(set, LString(kDrsern), &now) < 0 && value.IsEmpty()) continue;  // none is none
        const CRecordRef entry = CParamSet::EnsureEntry(set, LString(kDrsern));
        if (entry) items.push_back(recordedit::String(entry, CParamSet::kEntryValue, value));
    }
    recordedit::Apply(editor, fDims, items, merge);
}

}  // namespace dimcell
