/*
 * Parses a small text format of named members into a tree, and copies, searches and frees that
 * tree. A member is a name, a colon, and then either comma-separated words or comma-separated
 * groups in braces, with semicolons between members. The reader is recursive descent with one
 * token of lookahead: Next leaves the token's kind in fKind and its text in fToken, and the
 * parsing methods start on the current token and stop on the first one they don't consume. The
 * first failure is kept in fResult, which they test after a step so that the recursion unwinds.
 * Objects own their members and members own their nested objects, so copying and deleting go down
 * the whole subtree.
 */
#include "Common/String/PropertyTree.h"

#include <cstring>
#include <new>

#include "Lib3/LSources/CoreString/LCharIn.h"
#include "Lib3/LSources/String/CMacUniConv.h"
#include "Lib3/LSources/String/UString.h"

namespace {

PropertyTreeMember* AsMember(SSLink* node) {
    return static_cast<PropertyTreeMember*>(node);
}
PropertyTreeObject* AsObject(SSLink* node) {
    return static_cast<PropertyTreeObject*>(node);
}

// True when the word survives UTF-8 → legacy → UTF-8 unchanged.
bool LegacyHolds(const LString& word) {
    const CMacUniConv& conv = CMacUniConv::Shared();
    LVariBuffer<unsigned char> legacy, back;
    uint32_t n = conv.TextToCString(word.Text(), legacy);
    uint32_t m = conv.CStringToText(reinterpret_cast<const char*>(legacy.Data()), n, back);
    // Lengths are compared first so that memcmp stays within both buffers; an empty result skips
    // it.
    return m == word.Length() && (m == 0 || std::memcmp(back.Data(), word.Text(), m) == 0);
}

bool IsWordByte(unsigned char c) {
    // Bytes from 0x80 up count, so UTF-8 text needs no quotes. ASCII punctuation does: in a-b the
    // word ends at a, and the hyphen then fails as a bad character.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

}  // namespace

PropertyTreeObject::PropertyTreeObject(const PropertyTreeObject& other) : SSLink(other) {
    for (SSLink* n = other.fMembers.First(); !n->IsEnd(); n = n->next) {
        fMembers.Append(new PropertyTreeMember(*AsMember(n)));
    }
}

PropertyTreeObject::~PropertyTreeObject() {
    fMembers.DeleteAll();
}

void PropertyTreeObject::AppendMember(PropertyTreeMember* member) {
    fMembers.Append(member);
}

// With duplicate names the earliest appended member wins.
PropertyTreeMember* PropertyTreeObject::FindMember(const unsigned char* name) const {
    for (SSLink* n = fMembers.First(); !n->IsEnd(); n = n->next) {
        if (UString::IsEqual(AsMember(n)->Name().Text(), name)) return AsMember(n);
    }
    return nullptr;
}

PropertyTreeObject* PropertyTreeObject::FindMemberObject(const char* name) const {
    PropertyTreeMember* m = FindMember(name);
    return m ? m->ObjectAt(0) : nullptr;
}

LString PropertyTreeObject::GetMemberValue(const char* name) const {
    PropertyTreeMember* m = FindMember(name);
    return m ? m->Value() : LString();
}

PropertyTreeMember::PropertyTreeMember(const PropertyTreeMember& other)
    : SSLink(other),
      fName(other.fName),
      fValue(other.fValue),
      fFirstValue(other.fFirstValue),
      fValues(other.fValues) {
    for (SSLink* n = other.fObjects.First(); !n->IsEnd(); n = n->next) {
        fObjects.Append(new PropertyTreeObject(*AsObject(n)));
    }
}

PropertyTreeMember::~PropertyTreeMember() {
    fObjects.DeleteAll();
}

PropertyTreeObject* PropertyTreeMember::ObjectAt(uint32_t index) const {
    return AsObject(fObjects[index]);
}

// fFirstValue stays the first word, while fValue moves to the latest word that survives the legacy
// round trip. With words A, B, C where only C does not survive, fValue ends as B; if no later word
// survives, it stays A.
void PropertyTreeMember::AddValue(const LString& word) {
    fValues.push_back(word);
    if (fValues.size() == 1) {
        fFirstValue = word;
        fValue = word;
    } else if (LegacyHolds(word)) {
        fValue = word;
    }
}

int PropertyTreeReader::Parse(PropertyTreeObject& root) {
    fResult = kOk;
    fNodes = 0;
    Next();
    if (fResult == kOk) Members(root, 0);
    return fResult;
}

void PropertyTreeReader::Next() {
    fToken.Reset();
    // Set before reading, so running out of input yields kEnd without an error.
    fKind = kEnd;
    if (fResult != kOk) return;
    unsigned char c;
    for (;;) {
        if (!fIn.Get(c)) return;
        if (IsSpace(c)) continue;
        if (c == '#') {
            while (fIn.Get(c) && c != '\r' && c != '\n') {
            }
            continue;
        }
        break;
    }
    switch (c) {
        case '{':
        case '}':
        case ':':
        case ';':
        case ',':
            // Punctuation is its own kind, which lets the parser compare fKind with character
            // literals.
            fKind = c;
            return;
        case '"':
        case '\'':
            ReadString(c);
            return;
        default:
            if (IsWordByte(c)) {
                ReadWord(c);
            } else {
                Fail(kBadCharacter);
            }
    }
}

void PropertyTreeReader::ReadString(unsigned char quote) {
    unsigned char c;
    for (;;) {
        if (!fIn.Get(c)) {
            Fail(kSyntax);
            return;
        }
        if (c == quote) break;
        // A backslash makes the next byte literal, whether quote or backslash; there are no codes
        // such as \n for a line end.
        if (c == '\\' && !fIn.Get(c)) {
            Fail(kSyntax);
            return;
        }
        if (fToken.Length() >= kMaxWord) {
            Fail(kSyntax);
            return;
        }
        fToken.Append(c);
    }
    fKind = kWord;
}

void PropertyTreeReader::ReadWord(unsigned char c) {
    fToken.Append(c);
    // Spaces are held back until another word byte follows, so inner ones are kept and trailing
    // ones dropped: "New  York ;" gives "New  York".
    uint32_t blanks = 0;
    while (fIn.Get(c)) {
        if (c == ' ') {
            ++blanks;
        } else if (IsSpace(c)) {
            // Tabs and line ends inside a word are skipped without ending it.
        } else if (IsWordByte(c)) {
            for (; blanks > 0; --blanks) fToken.Append(' ');
            fToken.Append(c);
            if (fToken.Length() > kMaxWord) {
                Fail(kSyntax);
                return;
            }
        } else {
            // The terminator goes back to the input, since Next must still deliver it as a token.
            fIn.Unget();
            break;
        }
    }
    fKind = kWord;
}

void PropertyTreeReader::Members(PropertyTreeObject& object, int depth) {
    Member(object, depth);
    while (fResult == kOk && fKind == ';') {
        Next();
        if (fResult == kOk) Member(object, depth);
    }
}

void PropertyTreeReader::Member(PropertyTreeObject& object, int depth) {
    // No word here means an empty member, not an error, which permits {} and a semicolon before
    // the closing brace.
    if (fKind != kWord) return;
    // Copied now because Next resets fToken.
    LString name(fToken);
    Next();
    if (fResult != kOk) return;
    if (fKind != ':') {
        Fail(kSyntax);
        return;
    }
    Next();
    if (fResult != kOk) return;
    if (!CountNode()) return;
    PropertyTreeMember* member = new (std::nothrow) PropertyTreeMember(name);
    if (!member) {
        Fail(kNoMemory);
        return;
    }
    // Attached before its values are parsed, so the tree already owns it if a later step fails.
    object.AppendMember(member);
    if (fKind == kWord) {
        ValueList(*member);
    } else {
        ObjectList(*member, depth);
    }
}

void PropertyTreeReader::ValueList(PropertyTreeMember& member) {
    member.AddValue(LString(fToken));
    Next();
    while (fResult == kOk && fKind == ',') {
        Next();
        if (fResult != kOk) return;
        if (fKind != kWord) {
            Fail(kSyntax);
            return;
        }
        member.AddValue(LString(fToken));
        Next();
    }
}

void PropertyTreeReader::ObjectList(PropertyTreeMember& member, int depth) {
    for (;;) {
        if (fKind != '{') return;
        // Root members have depth 0, so at most kMaxDepth levels of braces can nest, which bounds
        // the recursion.
        if (depth >= kMaxDepth) {
            Fail(kSyntax);
            return;
        }
        if (!CountNode()) return;
        PropertyTreeObject* object = new (std::nothrow) PropertyTreeObject();
        if (!object) {
            Fail(kNoMemory);
            return;
        }
        member.AppendObject(object);
        Next();
        if (fResult != kOk) return;
        Members(*object, depth + 1);
        if (fResult != kOk) return;
        if (fKind != '}') {
            Fail(kSyntax);
            return;
        }
        Next();
        if (fResult != kOk || fKind != ',') return;
        Next();
        if (fResult != kOk) return;
    }
}
