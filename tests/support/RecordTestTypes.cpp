/*
 * Defines two record types, a flat leaf and a node that can hold leaves and further nodes, with
 * fields of many kinds and flags. Both types report to one hook, which logs into the global gHook
 * and obeys the settings a test puts there. Dump turns a record tree into text so that two trees
 * can be compared as strings, and NewLeaf and NewNode make labelled records.
 */
#include "tests/support/RecordTestTypes.h"

#include <iterator>
#include <sstream>

#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"

namespace rtest {

// Shared by both types and not reset here, so a test must clear counts, events and settings left
// by an earlier one.
HookState gHook;

namespace {

// A field's number is its position in the table. The label sits at position 4 here and in the node
// table, and Label depends on that.
const SFieldDesc kLeafTable[] = {
    SFieldDesc::Int(Fcc("lint"), -2),        SFieldDesc::UInt(Fcc("luin"), 3),
    SFieldDesc::Byte(Fcc("lbyt"), 4),        SFieldDesc::Float(Fcc("lflt"), 0.25f, 2),
    SFieldDesc::String(Fcc("labl"), "leaf"), SFieldDesc::Int(0, 9),
};

// The uval default is above the signed range: read as a signed number it would be -16, so a mix-up
// of the two kinds shows. The last field nests nodes in nodes, which allows trees of any depth.
const SFieldDesc kNodeTable[] = {
    SFieldDesc::Int(Fcc("ival"), -5),
    SFieldDesc::UInt(Fcc("uval"), 0xFFFFFFF0u),
    SFieldDesc::Byte(Fcc("bval"), 1),
    SFieldDesc::Float(Fcc("fval"), 1.5f, 2),
    SFieldDesc::String(Fcc("labl"), "node"),
    SFieldDesc::Array(Fcc("ints"), kElemInt),
    SFieldDesc::Array(Fcc("uins"), kElemUInt),
    SFieldDesc::Array(Fcc("byts"), kElemByte),
    SFieldDesc::Array(Fcc("flts"), kElemFloat, 4),
    SFieldDesc::Array(Fcc("strs"), kElemString),
    SFieldDesc::Record(Fcc("leaf"), Fcc("TEST"), Fcc("LEAF")),
    SFieldDesc::Record(Fcc("optl"), Fcc("TEST"), Fcc("LEAF"), kFieldOptional),
    SFieldDesc::RecordArray(Fcc("kids"), Fcc("TEST"), Fcc("LEAF")),
    SFieldDesc::RecordArray(Fcc("anys"), Fcc("TEST"), Fcc("LEAF"), kFieldAnyType | kFieldOptional),
    SFieldDesc::Int(0, 11),
    SFieldDesc::Record(0, Fcc("TEST"), Fcc("LEAF")),
    SFieldDesc::UInt(Fcc("quie"), 0, kFieldSilent),
    SFieldDesc::RecordArray(Fcc("hush"), Fcc("TEST"), Fcc("LEAF"), kFieldSilent),
    SFieldDesc::RecordArray(Fcc("subn"), Fcc("TEST"), Fcc("NODE")),
};
// Catches a field added to a table or its enum alone, but not two fields in a different order.
static_assert(std::size(kLeafTable) == kLeafFieldCount && std::size(kNodeTable) == kNodeFieldCount);

int Hook(const char* type, int operation, void* argument) {
    if (operation == 0) {
        // Counted before the refusal, so newCount includes the refused attempts.
        ++gHook.newCount;
        return gHook.refuseNew ? 1 : 0;
    }
    auto* event = static_cast<SRecordEvent*>(argument);
    // Logged before the event is changed or stopped, as type and kind number: kind 3 on a leaf
    // gives "LEAF:3".
    gHook.hookEvents.push_back(std::string(type) + ":" + std::to_string(event->kind));
    // A negative moveInsertTo leaves the index as the caller chose it; zero or more redirects the
    // insertion.
    if (event->kind == SRecordEvent::kInserting && gHook.moveInsertTo >= 0)
        event->index1 = gHook.moveInsertTo;
    return static_cast<int>(event->kind) == gHook.stopKind ? 1 : 0;
}

// A hook is not told which type it serves, so each type has a small function that adds the name.
int LeafHook(int operation, void* argument) {
    return Hook("LEAF", operation, argument);
}
int NodeHook(int operation, void* argument) {
    return Hook("NODE", operation, argument);
}

}  // namespace

const CRecordType gLeafType(Fcc("TEST"), Fcc("LEAF"), kLeafTable, LeafHook);
// The table names its record types by code, not by pointer, which is how a node can refer to its
// own type.
const CRecordType gNodeType(Fcc("TEST"), Fcc("NODE"), kNodeTable, NodeHook);

// Works for leaves and nodes only, as it reads field 4 without checking the type.
std::string Label(const CRecord* r) {
    return r ? r->GetString(4).CStr() : "-";
}

// A leaf holding -2, 3, 4, 0.25, "leaf" and 9 gives 0=-2;1=3;2=4;3=0.25;4="leaf";5=9; between its
// braces. Fields with a zero code or the silent flag are included too.
std::string Dump(const CRecord* r) {
    if (!r) return "null";
    std::ostringstream os;
    const uint32_t domain = r->Type()->Domain();
    const uint32_t type = r->Type()->Type();
    // The codes are printed as their four bytes in memory order.
    os << std::string(reinterpret_cast<const char*>(&domain), 4) << '/'
       << std::string(reinterpret_cast<const char*>(&type), 4) << '{';
    for (uint32_t n = 0; n < r->FieldCount(); ++n) {
        const SFieldDesc& f = r->Field(n);
        os << n << '=';
        switch (f.kind) {
            case kFieldInt:
                os << r->GetInt(n);
                break;
            case kFieldUInt:
                os << r->GetUInt(n);
                break;
            case kFieldByte:
                // Without the cast a byte would be written as a character.
                os << int(r->GetByte(n));
                break;
            case kFieldFloat:
                // The stream keeps six significant digits, so floats that differ only beyond that
                // dump alike.
                os << r->GetFloat(n);
                break;
            case kFieldString:
                os << '"' << r->GetString(n).CStr() << '"';
                break;
            case kFieldArray: {
                os << '[';
                const uint32_t count = r->ArrayCount(n);
                const void* data = r->ArrayData(n);
                for (uint32_t i = 0; i < count; ++i) {
                    if (i) os << ',';
                    switch (f.elementKind) {
                        case kElemInt:
                            os << static_cast<const int32_t*>(data)[i];
                            break;
                        case kElemUInt:
                            os << static_cast<const uint32_t*>(data)[i];
                            break;
                        case kElemByte:
                            os << int(static_cast<const uint8_t*>(data)[i]);
                            break;
                        case kElemFloat:
                            os << static_cast<const float*>(data)[i];
                            break;
                        // Any other element kind is read as strings, so a new kind needs its own
                        // case above.
                        default:
                            os << '"' << static_cast<const LString*>(data)[i].CStr() << '"';
                            break;
                    }
                }
                os << ']';
                break;
            }
            case kFieldRecord:
                // Recursion ends at records without children; an absent optional record prints as
                // null.
                os << Dump(r->GetSubRecord(n));
                break;
            case kFieldRecordArray: {
                os << '[';
                for (uint32_t i = 0; i < r->ArrayCount(n); ++i)
                    os << (i ? "," : "") << Dump(r->GetElement(n, i));
                os << ']';
                break;
            }
            default:
                break;
        }
        os << ';';
    }
    os << '}';
    return os.str();
}

CRecord* NewLeaf(const char* label) {
    CRecord* r = CRecord::New(&gLeafType);
    // When no record could be made the label is skipped and the caller gets null.
    if (r) r->StringSlot(kLLabel) = LString(label);
    return r;
}

CRecord* NewNode(const char* label) {
    CRecord* r = CRecord::New(&gNodeType);
    if (r) r->StringSlot(kLabel) = LString(label);
    return r;
}

}  // namespace rtest
