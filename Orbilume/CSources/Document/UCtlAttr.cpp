/*
 * Translates between the entries of a parameter set and the numbers, flags and texts the rest of
 * the program works with. The file-local helpers do the look-up and parsing, and most public
 * accessors only join one helper with a key and a default. Nothing is cached, so each call reads
 * the set as it is at that moment. GetCtlSlotLabel sits on top: it reads usage, controller and
 * base number from one set and turns a slot into the text shown for it.
 */
#include "Orbilume/CSources/Document/UCtlAttr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreString/LVariStr.h"
#include "Orbilume/CSources/Document/MixFunctions.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"

namespace {

// Controllers count from 1 because 0 is kCtlrNone, so the last enumerator must equal the table
// length: five names, kCtlrMidiProgram is 5. This catches a missing name, not a changed order.
static_assert(UCtlAttr::kCtlrMidiProgram == UCtlAttr::kControllerCount, "a controller without its name");
// Usages count from 0, so the last one is one less than the length: kUsageMix is 4 for five names.
static_assert(UCtlAttr::kUsageMix + 1 == UCtlAttr::kUsageCount, "a usage without its name");
// Natural notes carry a trailing space so that each name is two characters wide and the octave
// lines up: "C 4" beside "C#4".
constexpr const char* kNoteNames[] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};

// The array is taken by reference so that N comes from the table itself and the loop follows when
// a name is added. The answer counts from 0, with -1 for no match; callers whose numbers start at
// 1 add one.
template <size_t N>
int IndexIn(const char* const (&table)[N], const LString& text) {
    for (size_t i = 0; i < N; ++i) {
        // strcmp stops at the first zero byte; the length test turns down a text that goes on
        // after it.
        if (std::strcmp(table[i], text.CStr()) == 0 && text.Length() == std::strlen(table[i]))
            return static_cast<int>(i);
    }
    return -1;
}

// The result of Find is dropped here, so a caller that must tell an absent key from an empty text
// uses Has.
LString Value(CRecordRef set, const char* key) {
    LString value;
    CParamSet::Find(set, LString(key), &value);
    return value;
}

// A key stored with an empty text still counts as present, which matters to Clamped: it parses
// that text instead of using the fallback.
bool Has(CRecordRef set, const char* key, LString& value) {
    return CParamSet::Find(set, LString(key), &value) >= 0;
}

int32_t IntOr(CRecordRef set, const char* key, int32_t fallback) {
    return CParamSet::GetIntOr(set, LString(key), fallback);
}

// The fallback stands for an absent key only and is returned unclamped. A present text that is no
// number parses as 0 and is then clamped, so with fallback 7 and range 0 to 127, "abc" gives 0 and
// "200" gives 127.
int32_t Clamped(CRecordRef set, const char* key, int32_t fallback, int32_t low, int32_t high) {
    LString text;
    if (!Has(set, key, text)) return fallback;
    // strtol saturates on overflow, and the clamp runs on the long before the cast, so a huge
    // number ends at the limit instead of wrapping to a small one.
    const long value = std::strtol(text.CStr(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, low, high));
}

// Only the leading integer counts: "1" and "-2" are true, while "0", "0.5" and "yes" are false.
bool Flag(CRecordRef set, const char* key) {
    LString text;
    return Has(set, key, text) && std::strtol(text.CStr(), nullptr, 10) != 0;
}

float FloatOr0(CRecordRef set, const char* key) {
    double value = 0.0;
    return CParamSet::GetFloat(set, LString(key), value) >= 0 ? static_cast<float>(value) : 0.0f;
}

// Null is replaced before the LString is built, so the null InCtlTypeName gives for a number out
// of range can be passed straight in.
void Put(CRecordRef set, LHandler* editor, const char* key, const char* value) {
    CParamSet::SetString(set, editor, LString(key), LString(value ? value : ""));
}

// Off is not written as "0"; Flag would read either form as false.
void PutFlag(CRecordRef set, const char* key, bool on) {
    Put(set, nullptr, key, on ? "1" : "");
}

// The longest 64-bit value takes 20 characters with its sign, plus the terminator, so 24 bytes are
// enough.
LString Decimal(int64_t n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    return LString(buf);
}

}  // namespace

// Adding one turns the -1 of an unknown or missing text into 0, kCtlrNone, and a table index into
// the enum value: "mcc" is at index 2 and gives 3, kCtlrMidiCc.
int UCtlAttr::GetCtlr(CRecordRef set) {
    return IndexIn(kControllerNames, Value(set, "ctlr")) + 1;
}

void UCtlAttr::SetCtlr(CRecordRef set, int n) {
    Put(set, nullptr, "ctlr", n >= 1 && n <= kControllerCount ? kControllerNames[n - 1] : "");
}

// No shift is needed here: the -1 for no match is kUsageNone itself.
int UCtlAttr::GetUsage(CRecordRef set) {
    return IndexIn(kUsageNames, Value(set, "usage"));
}

void UCtlAttr::SetUsage(CRecordRef set, int n) {
    Put(set, nullptr, "usage", n >= 0 && n < kUsageCount ? kUsageNames[n] : "");
}

float UCtlAttr::GetCtlTmin(CRecordRef set) {
    return FloatOr0(set, "tmin");
}
float UCtlAttr::GetCtlTmax(CRecordRef set) {
    return FloatOr0(set, "tmax");
}
// The argument 1 limits the decimals kept, so a time of 2.34 reads back as about 2.3.
void UCtlAttr::SetCtlTmin(CRecordRef set, float seconds) {
    CParamSet::SetFloat(set, nullptr, LString("tmin"), 1, seconds);
}
void UCtlAttr::SetCtlTmax(CRecordRef set, float seconds) {
    CParamSet::SetFloat(set, nullptr, LString("tmax"), 1, seconds);
}

// Stored from 0 and not clamped, unlike GetInCtlDmxCh on the same key, so code that computes with
// it has to cope with values out of range.
int32_t UCtlAttr::GetCtlDmxCh(CRecordRef set) {
    return IntOr(set, "dmxch", 0);
}
int32_t UCtlAttr::GetCtlMidiCh(CRecordRef set) {
    return IntOr(set, "midich", 0);
}
int32_t UCtlAttr::GetCtlMidiCc(CRecordRef set) {
    return IntOr(set, "midicc", 7);
}
int32_t UCtlAttr::GetCtlMidiNn(CRecordRef set) {
    return IntOr(set, "midinn", 48);
}
void UCtlAttr::SetCtlDmxCh(CRecordRef set, int32_t value) {
    CParamSet::SetInt(set, nullptr, LString("dmxch"), value);
}
void UCtlAttr::SetCtlMidiCh(CRecordRef set, int32_t value) {
    CParamSet::SetInt(set, nullptr, LString("midich"), value);
}
void UCtlAttr::SetCtlMidiCc(CRecordRef set, int32_t value) {
    CParamSet::SetInt(set, nullptr, LString("midicc"), value);
}
void UCtlAttr::SetCtlMidiNn(CRecordRef set, int32_t value) {
    CParamSet::SetInt(set, nullptr, LString("midinn"), value);
}

// Decides what successive slots step through in GetCtlSlotLabel: the controller number when set,
// the channel when not.
bool UCtlAttr::GetCtlMidiCcNo(CRecordRef set) {
    return Flag(set, "midicno");
}
bool UCtlAttr::GetCtlMidiVlt(CRecordRef set) {
    return Flag(set, "midivlt");
}
bool UCtlAttr::GetCtlStepRwnd(CRecordRef set) {
    return Flag(set, "steprwnd");
}
bool UCtlAttr::GetCtlStepBack(CRecordRef set) {
    return Flag(set, "stepback");
}
bool UCtlAttr::GetCtlStepSub(CRecordRef set) {
    return Flag(set, "stepsub");
}
void UCtlAttr::SetCtlMidiCcNo(CRecordRef set, bool on) {
    PutFlag(set, "midicno", on);
}
void UCtlAttr::SetCtlMidiVlt(CRecordRef set, bool on) {
    PutFlag(set, "midivlt", on);
}
void UCtlAttr::SetCtlStepRwnd(CRecordRef set, bool on) {
    PutFlag(set, "steprwnd", on);
}
void UCtlAttr::SetCtlStepBack(CRecordRef set, bool on) {
    PutFlag(set, "stepback", on);
}
void UCtlAttr::SetCtlStepSub(CRecordRef set, bool on) {
    PutFlag(set, "stepsub", on);
}

// The range test must come first, since a negative note would index before the name table. Note 60
// gives 60 % 12 = 0 and 60 / 12 - 1 = 4, "C 4"; note 0 gives "C -1" and 127 gives "G 9".
LString UCtlAttr::MidiNoteName(int32_t note) {
    if (note < 0 || note > 127) return LString();
    LVariStr<8> text;
    text.Append(kNoteNames[note % 12]);
    text.Append(Decimal(note / 12 - 1));
    return LString(text);
}

// With the select usage, DMX and control-change slots are labelled with the slot number itself, as
// a value; with other usages the label is the stored base plus the slot. Notes and programs ignore
// the usage.
LString UCtlAttr::GetCtlSlotLabel(CRecordRef set, int32_t n) {
    const bool select = GetUsage(set) == kUsageSelect;
    // The stored bases can be any 32-bit number, so the sums are made in 64 bits to keep them from
    // overflowing.
    const int64_t slot = n;
    switch (GetCtlr(set)) {
        case kCtlrDmx:
            if (select) return slot >= 0 && slot <= 255 ? Decimal(slot) : LString();
            {
                // Bases count from 0 but labels from 1: base 9 and slot 2 give "12". Past channel
                // 512 the slot has no trigger.
                const int64_t channel = int64_t{GetCtlDmxCh(set)} + slot + 1;
                return channel <= 512 ? Decimal(channel) : LString();
            }
        case kCtlrOsc:
            return Decimal(slot);
        case kCtlrMidiCc:
            if (select) return slot >= 0 && slot <= 127 ? Decimal(slot) : LString();
            if (GetCtlMidiCcNo(set)) {
                // Controller numbers are shown as stored, without the added one: base 7 and slot 3
                // give "10".
                const int64_t cc = int64_t{GetCtlMidiCc(set)} + slot;
                return cc < 128 ? Decimal(cc) : LString();
            } else {
                // Channels are shown from 1, so with base 0, slot 15 reads "16" and slot 16 is
                // empty.
                const int64_t channel = int64_t{GetCtlMidiCh(set)} + slot + 1;
                return channel <= 16 ? Decimal(channel) : LString();
            }
        case kCtlrMidiNote: {
            // The range is tested on the wide sum before the cast, so a wrapped value cannot pass
            // as a note. Base 48 and slot 12 give 60, "C 4".
            const int64_t note = int64_t{GetCtlMidiNn(set)} + slot;
            return note >= 0 && note <= 127 ? MidiNoteName(static_cast<int32_t>(note)) : LString();
        }
        case kCtlrMidiProgram:
            // Programs are shown from 1, so slot 127 reads "128"; slot -1 is accepted too and
            // reads "0".
            return slot >= -1 && slot <= 127 ? Decimal(slot + 1) : LString();
        default:
            return LString();
    }
}

int UCtlAttr::GetInCtlType(CRecordRef set) {
    return IndexIn(kInputTypeNames, Value(set, "type")) + 1;
}

void UCtlAttr::SetInCtlType(CRecordRef set, LHandler* editor, int n) {
    Put(set, editor, "type", InCtlTypeName(n));
}

const char* UCtlAttr::InCtlTypeName(int n) {
    return n >= 1 && n <= kInputTypeCount ? kInputTypeNames[n - 1] : nullptr;
}

bool UCtlAttr::GetInCtlRange(CRecordRef set) {
    return Flag(set, "range");
}
LString UCtlAttr::GetInCtlMin(CRecordRef set) {
    return Value(set, "min");
}
LString UCtlAttr::GetInCtlMax(CRecordRef set) {
    return Value(set, "max");
}
int32_t UCtlAttr::GetInCtlDmxCh(CRecordRef set) {
    return Clamped(set, "dmxch", 0, 0, 511);
}
int32_t UCtlAttr::GetInCtlMidiCh(CRecordRef set) {
    return Clamped(set, "midich", 0, 0, 15);
}
int32_t UCtlAttr::GetInCtlMidiCc(CRecordRef set) {
    return Clamped(set, "midicc", 7, 0, 127);
}
// The default differs from GetCtlMidiNn, which answers 48 for the same absent key.
int32_t UCtlAttr::GetInCtlMidiNn(CRecordRef set) {
    return Clamped(set, "midinn", 60, 0, 127);
}
// The value is stored as given; the limits apply on reading, so 700 stored here reads back as 511.
void UCtlAttr::SetInCtlDmxCh(CRecordRef set, LHandler* editor, int32_t value) {
    CParamSet::SetInt(set, editor, LString("dmxch"), value);
}
void UCtlAttr::SetInCtlMidiCh(CRecordRef set, LHandler* editor, int32_t value) {
    CParamSet::SetInt(set, editor, LString("midich"), value);
}
void UCtlAttr::SetInCtlMidiCc(CRecordRef set, LHandler* editor, int32_t value) {
    CParamSet::SetInt(set, editor, LString("midicc"), value);
}
bool UCtlAttr::GetInCtlMidiNs(CRecordRef set) {
    return Flag(set, "midins");
}
bool UCtlAttr::GetInCtlMidiNg(CRecordRef set) {
    return Flag(set, "miding");
}
LString UCtlAttr::GetInCtlOscAdr(CRecordRef set) {
    return Value(set, "oscadr");
}

// The guard keeps the digit to a single character, so k = 2 builds "compo2".
CRecord* UCtlAttr::GetInCtlCompo(CRecordRef set, int k) {
    if (k < 1 || k > 4) return nullptr;
    const char key[] = {'c', 'o', 'm', 'p', 'o', static_cast<char>('0' + k), 0};
    return CParamSet::GetSubSet(set, LString(key));
}

// An unknown text falls back to the first function, so the result is a usable index in every case.
int UCtlAttr::MixFuncIndex(const LString& text) {
    const int n = MixFunctions::IndexOf(text.CStr(), text.Length());
    return n < 0 ? 0 : n;
}

// Answers an empty text out of range, not null as InCtlTypeName does.
const char* UCtlAttr::MixFuncName(int n) {
    return n >= 0 && static_cast<uint32_t>(n) < MixFunctions::kCount ? MixFunctions::kTable[n].name : "";
}
