/*
 * Turns the bytes of a packet, handed over in chunks of any size, into a sequence of events. Feed
 * runs a state machine: a Step function reads for one state, moves the cursor and fPosition
 * together, and returns an event, picks the next state or asks for bytes. Half-read items survive
 * between calls in fAddress, fTags, fBytes and fCollected, so a chunk may end anywhere.
 * fElementEnd bounds the reading inside a bundle, and FinishElements moves on to the next element
 * once that bound is reached.
 */
#include "Orbilume/CSources/Osc/OscParser.h"

#include <cstring>

#include "Platform/Foundation/Bytes.h"

namespace {

enum : uint8_t {
    kAddress,
    kAddressPad,
    kTags,
    kTagPad,
    kArgs,
    kString,
    kBlobData,
    kArgPad,
    kDone,
    kBundleTime,
    kElementSize,
};

}  // namespace

OscParser::OscParser() {
    fAddress.reserve(64);
    fTags.reserve(64);
    // One slot per level that StepBundleTime accepts, so nesting up to the limit never
    // reallocates.
    fEnclosingEnds.reserve(kMaxDepth);
}

void OscParser::Reset() {
    fState = kAddress;
    fPosition = 0;
    fElementEnd = 0;
    fRemaining = 0;
    fCollected = 0;
    fNextTag = 0;
    fTag = 0;
    fBundleTimeTag = 0;
    fAddress.clear();
    fTags.clear();
    fEnclosingEnds.clear();
}

int32_t OscParser::Int() const {
    return int32_t(plat::LoadBE32(fBytes));
}

float OscParser::Float() const {
    uint32_t bits = plat::LoadBE32(fBytes);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint64_t OscParser::TimeTag() const {
    return plat::LoadBE64(fBytes);
}

// The element (or the bundle being read) whose end the position has reached is finished: go on
// with the next element of the enclosing bundle.
void OscParser::FinishElements() {
    while (fElementEnd != 0 && fPosition >= fElementEnd) {
        // Already in kElementSize, the bound reached is that of a bundle, so its own entry goes;
        // otherwise an element ended and the last entry still bounds its bundle. If a message and
        // the nested bundle around it both end at 56, the first pass restores 56 and the second
        // pops it.
        if (fState == kElementSize && !fEnclosingEnds.empty()) fEnclosingEnds.pop_back();
        fElementEnd = fEnclosingEnds.empty() ? 0 : fEnclosingEnds.back();
        fState = kElementSize;
        fCollected = 0;
    }
}

int OscParser::Feed(const uint8_t*& cursor, const uint8_t* end) {
    for (;;) {
        const uint8_t* limit = end;
        bool atElementEnd = false;
        // The difference cannot wrap, as no step goes past the limit set here. With the end at 40,
        // the position at 30 and 25 bytes at hand, the limit falls 10 bytes on.
        if (fElementEnd != 0 && fElementEnd - fPosition <= uint64_t(end - cursor)) {
            limit = cursor + (fElementEnd - fPosition);
            atElementEnd = true;
        }
        int r = Step(cursor, limit);
        if (r >= 0) return r;
        if (r == -1) continue;
        // The state needs bytes: at an element's end that element is over, else wait for more.
        if (!atElementEnd || cursor != limit) return kNeedMore;
        // An element that ends in the middle of an item is dropped here without an event;
        // kMessageEnd comes only from StepArgs.
        FinishElements();
    }
}

// One state's work. Returns an event, -1 to go on, or -2 when the bytes up to the limit are used up.
int OscParser::Step(const uint8_t*& cursor, const uint8_t* limit) {
    switch (fState) {
        case kAddress:
            return StepAddress(cursor, limit);
        case kAddressPad:
            return StepAddressPad(cursor, limit);
        case kTags:
            return StepTags(cursor, limit);
        case kTagPad:
            return StepTagPad(cursor, limit);
        case kArgs:
            return StepArgs(cursor, limit);
        case kString:
            return StepString(cursor, limit);
        case kBlobData:
            return StepBlobData(cursor, limit);
        case kArgPad:
            return StepArgPad(cursor, limit);
        case kDone:
            Skip(cursor, uint64_t(limit - cursor));
            return -2;
        case kBundleTime:
            return StepBundleTime(cursor, limit);
        case kElementSize:
            return StepElementSize(cursor, limit);
    }
    return kNeedMore;
}

bool OscParser::SkipPadding(const uint8_t*& cursor, const uint8_t* limit) {
    // After the 5 bytes of "/abc" and its zero this skips 3 to reach 8; an aligned position needs
    // no byte at all.
    while (!Aligned()) {
        if (cursor == limit) return false;
        Skip(cursor, 1);
    }
    return true;
}

// fCollected keeps the count over calls, so it must be zeroed before a new item begins. count may
// not exceed the 8 bytes of fBytes.
bool OscParser::Collect(const uint8_t*& cursor, const uint8_t* limit, uint64_t count) {
    while (fCollected < count) {
        if (cursor == limit) return false;
        fBytes[fCollected++] = *cursor;
        Skip(cursor, 1);
    }
    return true;
}

int OscParser::StepAddress(const uint8_t*& cursor, const uint8_t* limit) {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(cursor, 0, size_t(limit - cursor)));
    if (!zero) {
        fAddress.append(reinterpret_cast<const char*>(cursor), size_t(limit - cursor));
        Skip(cursor, uint64_t(limit - cursor));
        return -2;
    }
    fAddress.append(reinterpret_cast<const char*>(cursor), size_t(zero - cursor));
    Skip(cursor, uint64_t(zero - cursor) + 1);
    fState = kAddressPad;
    return -1;
}

int OscParser::StepAddressPad(const uint8_t*& cursor, const uint8_t* limit) {
    if (!SkipPadding(cursor, limit)) return -2;
    if (fAddress == "#bundle") {
        fCollected = 0;
        fState = kBundleTime;
        return -1;
    }
    // A byte is needed to tell a tag string from anything else; without one the state stays, and
    // SkipPadding has nothing left to do on the next call.
    if (cursor == limit) return -2;
    if (*cursor != ',') {
        fState = kDone;
        return kBadMessage;
    }
    Skip(cursor, 1);
    fTags.clear();
    fState = kTags;
    return -1;
}

int OscParser::StepTags(const uint8_t*& cursor, const uint8_t* limit) {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(cursor, 0, size_t(limit - cursor)));
    const uint8_t* stop = zero ? zero : limit;
    fTags.append(reinterpret_cast<const char*>(cursor), size_t(stop - cursor));
    Skip(cursor, uint64_t(stop - cursor) + (zero ? 1 : 0));
    if (!zero) return -2;
    fState = kTagPad;
    return -1;
}

int OscParser::StepTagPad(const uint8_t*& cursor, const uint8_t* limit) {
    if (!SkipPadding(cursor, limit)) return -2;
    fNextTag = 0;
    fRemaining = 0;
    fCollected = 0;
    fState = kArgs;
    return kMessageStart;
}

int OscParser::StepArgs(const uint8_t*& cursor, const uint8_t* limit) {
    // StartArgument has set fRemaining for a number or a blob's length; with both counts at 0 the
    // next tag is due.
    if (fCollected < fRemaining) {
        if (!Collect(cursor, limit, fRemaining)) return -2;
        if (fTag == 'b') {
            // From here fRemaining is the blob's length, no longer a count to collect. BlobLength
            // reports it until StepBlobData counts it down.
            fRemaining = plat::LoadBE32(fBytes);
            fState = kBlobData;
        } else {
            fRemaining = 0;
            fCollected = 0;
        }
        return kArgument;
    }
    if (fNextTag >= fTags.size()) {
        fState = kDone;
        return kMessageEnd;
    }
    fTag = uint8_t(fTags[fNextTag++]);
    return StartArgument();
}

// The next type tag: an argument without bytes is ready at once; fixed-size ones collect their bytes.
int OscParser::StartArgument() {
    switch (fTag) {
        case 'F':
        case 'I':
        case 'N':
        case 'T':
            return kArgument;
        case 'b':
        case 'f':
        case 'i':
            fRemaining = 4;
            fCollected = 0;
            return -1;
        case 't':
            fRemaining = 8;
            fCollected = 0;
            return -1;
        case 's':
            // The string is still unread: the caller may look at it from the cursor but must not
            // move the cursor, since fPosition advances only through Skip.
            fState = kString;
            return kArgument;
        default:
            fState = kDone;
            return kBadMessage;
    }
}

int OscParser::StepString(const uint8_t*& cursor, const uint8_t* limit) {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(cursor, 0, size_t(limit - cursor)));
    if (!zero) {
        Skip(cursor, uint64_t(limit - cursor));
        return -2;
    }
    Skip(cursor, uint64_t(zero - cursor) + 1);
    fState = kArgPad;
    return -1;
}

int OscParser::StepBlobData(const uint8_t*& cursor, const uint8_t* limit) {
    uint64_t n = uint64_t(limit - cursor);
    if (n > fRemaining) n = fRemaining;
    Skip(cursor, n);
    fRemaining -= n;
    if (fRemaining) return -2;
    fState = kArgPad;
    return -1;
}

int OscParser::StepArgPad(const uint8_t*& cursor, const uint8_t* limit) {
    if (!SkipPadding(cursor, limit)) return -2;
    fRemaining = 0;
    fCollected = 0;
    fState = kArgs;
    return -1;
}

int OscParser::StepBundleTime(const uint8_t*& cursor, const uint8_t* limit) {
    if (!Collect(cursor, limit, 8)) return -2;
    if (fElementEnd != 0) {
        // Refusing the level beyond kMaxDepth bounds the stack of ends; kDone then skips what is
        // left of this element, and its siblings are still read.
        if (fEnclosingEnds.size() >= kMaxDepth) {
            fState = kDone;
            return kBadMessage;
        }
        fEnclosingEnds.push_back(fElementEnd);
    } else {
        fBundleTimeTag = plat::LoadBE64(fBytes);
    }
    fCollected = 0;
    fState = kElementSize;
    return kBundle;
}

int OscParser::StepElementSize(const uint8_t*& cursor, const uint8_t* limit) {
    if (!Collect(cursor, limit, 4)) return -2;
    uint64_t elementEnd = fPosition + plat::LoadBE32(fBytes);
    // An element that claims more than its bundle holds is cut at the bundle's end: position 40,
    // size 100 and a bound of 56 give 56, not 140.
    if (fElementEnd == 0 || elementEnd < fElementEnd) fElementEnd = elementEnd;
    fCollected = 0;
    fAddress.clear();
    fTags.clear();
    fState = kAddress;
    return -1;
}
