/*
 * Decodes a binary property list into a tree of values while holding it to limits on depth, node
 * count and expanded size. Read runs the structural check, takes the table layout from the trailer
 * and starts at the top object. From there Decode turns object numbers into values and adds up
 * their cost, DecodeObject chooses by marker, and the array and dictionary readers call Decode
 * again for their children. Objects flagged in fShared are decoded once and kept in fDone. A
 * failure at any level returns false all the way up.
 */
#include "Platform/Foundation/BinaryPropertyListReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/PropertyListCheck.h"
#include "Platform/Foundation/PropertyListDate.h"
#include "Platform/Foundation/TextEncoding.h"

namespace plat {

namespace {

void AppendUnit(uint32_t cp, std::string& out) {
    uint8_t b[4];
    // EncodeUtf8Char fills b and returns the byte count; both happen before append runs, as
    // arguments are evaluated first.
    out.append(reinterpret_cast<const char*>(b), EncodeUtf8Char(cp, b));
}

}  // namespace

// Only the pointer is kept, so the bytes must stay in place until Read has returned.
BinaryPropertyListReader::BinaryPropertyListReader(const uint8_t* data, size_t size,
                                                   const PropertyListLimits& limits)
    : fData(data), fSize(size), fLimits(limits) {}

// Does no bounds check; the caller must know that the bytes lie inside the data.
uint64_t BinaryPropertyListReader::ReadSized(size_t pos, unsigned bytes) const {
    // Integers wider than eight bytes keep their low eight.
    if (bytes > 8) {
        // Big-endian order puts the low bytes last, so a 16-byte integer skips its first eight.
        pos += bytes - 8;
        bytes = 8;
    }
    switch (bytes) {
        case 1:
            return fData[pos];
        case 2:
            return LoadBE16(fData + pos);
        case 4:
            return LoadBE32(fData + pos);
        case 8:
            return LoadBE64(fData + pos);
        default:
            return LoadBE(fData + pos, bytes);
    }
}

bool BinaryPropertyListReader::Read(Value& out) {
    constexpr size_t kTrailer = 32;
    // Must come first: the trailer is read only after the check has passed, and the check fills
    // fShared, which Decode indexes by object number.
    if (!CheckBinaryPropertyList(fData, fSize, fLimits, &fShared)) return false;
    const uint8_t* t = fData + fSize - kTrailer;
    fOffsetSize = t[6];
    fRefSize = t[7];
    fCount = static_cast<size_t>(LoadBE64(t + 8));
    const uint64_t top = LoadBE64(t + 16);
    fTableOffset = static_cast<size_t>(LoadBE64(t + 24));
    if (top >= fCount) return false;
    Cost cost;
    return Decode(static_cast<size_t>(top), 1, out, cost);
}

bool BinaryPropertyListReader::Decode(size_t index, uint32_t depth, Value& out, Cost& cost) {
    if (index >= fCount) return false;
    // The cost of this object alone, kept apart from the parent's total so that it can be stored
    // with a shared value.
    Cost own;
    if (!fShared[index]) {
        if (!DecodeObject(index, depth, out, own)) return false;
    } else {
        // An object is stored only once it is complete. One that contains itself is therefore not
        // found here when met again, and the recursion runs on until maxDepth ends it.
        auto it = fDone.find(index);
        if (it == fDone.end()) {
            Value v;
            if (!DecodeObject(index, depth, v, own)) return false;
            it = fDone.emplace(index, std::make_pair(std::move(v), own)).first;
        }
        out = it->second.first;
        // Each use is charged in full, cached or not: a shared object of 10 nodes used three times
        // counts as 30, because the expanded tree is what the limits bound.
        own = it->second.second;
    }
    // A cached value may be used deeper than where it was decoded, so its height is checked again
    // here: height 3 at depth 5 reaches level 7.
    if (depth + own.height - 1 > fLimits.maxDepth) return false;
    // Written as subtractions so the sums cannot overflow. This relies on the running cost never
    // being above its limit.
    if (own.nodes > fLimits.maxNodes - cost.nodes || own.bytes > fLimits.maxExpandedBytes - cost.bytes)
        return false;
    cost.nodes += own.nodes;
    cost.bytes += own.bytes;
    // The parent is one level taller than its tallest child.
    cost.height = std::max(cost.height, own.height + 1);
    return true;
}

bool BinaryPropertyListReader::Length(size_t& pos, uint8_t low, uint64_t& length) const {
    length = low;
    // Lengths below 15 sit in the marker itself; 15 says that an integer object with the length
    // follows. After marker 0x5F the bytes 0x10 0x14 mean a one-byte length of 20, and pos ends on
    // the first character.
    if (low != 0x0F) return true;
    const uint8_t marker = fData[pos++];
    if ((marker & 0xF0) != 0x10) return false;
    const unsigned bytes = 1u << (marker & 0x0F);
    if (bytes > fTableOffset - pos) return false;
    length = ReadSized(pos, bytes);
    pos += bytes;
    return true;
}

bool BinaryPropertyListReader::DecodeString(size_t pos, uint8_t type, uint64_t length,
                                            std::string& out) const {
    if (type == 0x5) {
        const char* chars = reinterpret_cast<const char*>(fData + pos);
        // A text with a zero byte in it ends there.
        out.assign(chars, strnlen(chars, static_cast<size_t>(length)));
        return true;
    }
    // UTF-16: unpaired surrogates are dropped; an empty text is refused.
    if (length == 0) return false;
    out.clear();
    out.reserve(static_cast<size_t>(length));
    bool lead = false;
    uint32_t w = 0;
    for (uint64_t i = 0; i < length; ++i) {
        const uint32_t u = LoadBE16(fData + pos + 2 * i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The high surrogate supplies the upper ten bits and the low one the rest: D83D gives
            // 0x1F400, and DE00 adds 0x200 to make U+1F600.
            if (!lead) w = 0x10000 + ((u & 0x3FF) << 10);
            lead = !lead;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            if (lead) AppendUnit(w | (u & 0x3FF), out);
            lead = false;
        } else {
            AppendUnit(u, out);
        }
    }
    return true;
}

bool BinaryPropertyListReader::DecodeObject(size_t index, uint32_t depth, Value& out, Cost& cost) {
    // Every object counts as one node, so a node limit of 0 is refused here; otherwise the
    // subtraction in Decode would start from a cost above the limit.
    if (depth > fLimits.maxDepth || fLimits.maxNodes == 0) return false;
    cost.nodes = 1;
    cost.height = 1;
    size_t pos = static_cast<size_t>(ReadSized(fTableOffset + index * fOffsetSize, fOffsetSize));
    // Objects lie between the eight-byte header and the offset table.
    if (pos < 8 || pos >= fTableOffset) return false;
    const uint8_t marker = fData[pos++];
    const uint8_t type = marker >> 4, low = marker & 0x0F;
    auto fits = [&](uint64_t bytes) { return bytes <= fTableOffset - pos; };
    auto account = [&](uint64_t bytes) { return Account(bytes, cost); };
    switch (type) {
        case 0x0:
            // 8 is false and 9 is true; the other markers of this group, null among them, are
            // refused.
            if (low != 0x8 && low != 0x9) return false;
            out = Value(low == 0x9);
            return true;
        case 0x1: {
            // The width is 2^low bytes, so 4 means a 16-byte integer, of which ReadSized keeps the
            // low eight.
            if (low > 4 || !fits(1u << low)) return false;
            out = Value(static_cast<int64_t>(ReadSized(pos, 1u << low)));
            return true;
        }
        case 0x2:
        case 0x3: {
            if (low != 2 && low != 3) return false;
            // Dates exist only as eight-byte reals.
            if (type == 0x3 && low != 3) return false;
            if (!fits(1u << low)) return false;
            double d;
            if (low == 2) {
                uint32_t bits = LoadBE32(fData + pos);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                d = f;
            } else {
                uint64_t bits = LoadBE64(fData + pos);
                std::memcpy(&d, &bits, sizeof d);
            }
            out = Value(type == 0x3 ? PropertyListDateValue(d) : d);
            return true;
        }
        case 0x4: {
            uint64_t length;
            // The size is charged before the bytes are copied, so data over the limit is never
            // allocated.
            if (!Length(pos, low, length) || !fits(length) || !account(length)) return false;
            out = Value(ByteArray(fData + pos, fData + pos + length));
            return true;
        }
        case 0x5:
        case 0x6: {
            uint64_t length;
            if (!Length(pos, low, length)) return false;
            // For UTF-16 the length counts two-byte units. Comparing it with the table offset
            // first keeps length * 2 from overflowing.
            if (length > fTableOffset || !fits(type == 0x6 ? length * 2 : length)) return false;
            std::string s;
            // The charge is for the UTF-8 text produced, not for the stored bytes.
            if (!DecodeString(pos, type, length, s) || !account(s.size())) return false;
            out = IsValidUtf8(s) ? Value(std::move(s)) : Value(ValidUtf8(s));
            return true;
        }
        case 0x8: {
            // The width is low + 1 bytes, not a power of two as for integers. The result is a
            // plain integer value, so a UID cannot be told from a number afterwards.
            if (!fits(low + 1u)) return false;
            const uint64_t uid = ReadSized(pos, low + 1u);
            if (uid > UINT32_MAX) return false;
            out = Value(static_cast<int64_t>(uid));
            return true;
        }
        case 0xA:
        // Sets are read as arrays, in stored order.
        case 0xC:
            return DecodeArray(pos, low, depth, out, cost);
        case 0xD:
            return DecodeDictionary(pos, low, depth, out, cost);
        default:
            return false;
    }
}

bool BinaryPropertyListReader::Account(uint64_t bytes, Cost& cost) const {
    if (bytes > fLimits.maxExpandedBytes - cost.bytes) return false;
    cost.bytes += bytes;
    return true;
}

bool BinaryPropertyListReader::DecodeArray(size_t pos, uint8_t low, uint32_t depth, Value& out, Cost& cost) {
    uint64_t length;
    if (!Length(pos, low, length)) return false;
    // Dividing the space left avoids a product that could overflow: with 100 bytes left and
    // two-byte references at most 50 elements fit.
    if (length > fTableOffset || length > (fTableOffset - pos) / fRefSize) return false;
    // All element slots are charged before the array is allocated, so a large count fails on the
    // limit first.
    if (!Account(length * sizeof(Value), cost)) return false;
    ValueArray a(static_cast<size_t>(length));
    for (size_t i = 0; i < a.size(); ++i) {
        size_t child = static_cast<size_t>(ReadSized(pos + i * fRefSize, fRefSize));
        if (!Decode(child, depth + 1, a[i], cost)) return false;
    }
    out = Value(std::move(a));
    return true;
}

bool BinaryPropertyListReader::DecodeDictionary(size_t pos, uint8_t low, uint32_t depth, Value& out,
                                                Cost& cost) {
    uint64_t length;
    if (!Length(pos, low, length)) return false;
    // Key references come first, then as many value references, hence twice the length.
    if (length > fTableOffset || length * 2 > (fTableOffset - pos) / fRefSize) return false;
    Dictionary d;
    d.Reserve(static_cast<size_t>(length));
    std::string key;
    for (size_t i = 0; i < length; ++i) {
        size_t k = static_cast<size_t>(ReadSized(pos + i * fRefSize, fRefSize));
        // With 3 pairs and one-byte references, the key of pair 1 is at pos + 1 and its value at
        // pos + 4.
        size_t v = static_cast<size_t>(ReadSized(pos + (length + i) * fRefSize, fRefSize));
        // DecodeKey uses its index for the offset table without a check of its own, so it must be
        // in range before the call.
        if (k >= fCount || v >= fCount) return false;
        if (!DecodeKey(k, key, cost)) return false;
        Value value;
        if (!Decode(v, depth + 1, value, cost)) return false;
        if (IsValidUtf8(key))
            d.Set(key, std::move(value));
        else
            d.Set(ValidUtf8(key), std::move(value));
    }
    out = Value(std::move(d));
    return true;
}

// Keys are strings, read in place and not counted as nodes.
bool BinaryPropertyListReader::DecodeKey(size_t index, std::string& key, Cost& cost) {
    size_t kpos = static_cast<size_t>(ReadSized(fTableOffset + index * fOffsetSize, fOffsetSize));
    if (kpos < 8 || kpos >= fTableOffset) return false;
    const uint8_t kmarker = fData[kpos++];
    const uint8_t ktype = kmarker >> 4;
    uint64_t klength;
    // A key that is not a string fails the whole list.
    if (ktype != 0x5 && ktype != 0x6) return false;
    if (!Length(kpos, kmarker & 0x0F, klength)) return false;
    if (klength > fTableOffset || (ktype == 0x6 ? klength * 2 : klength) > fTableOffset - kpos) return false;
    // Besides its text, each key is charged one Value for its entry, as each array element is.
    return DecodeString(kpos, ktype, klength, key) && Account(key.size() + sizeof(Value), cost);
}

}  // namespace plat
