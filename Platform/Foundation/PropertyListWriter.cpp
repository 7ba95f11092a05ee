/*
 * Turns a value tree into the bytes of a property list. The binary writer takes two passes: Add
 * flattens the tree into numbered objects, then Write emits them with the offset table and
 * trailer, because the width of a reference depends on the final object count. The XML writer
 * makes one recursive pass and appends text as it goes. Both give up at a kind they cannot express
 * or at nesting beyond kMaxDepth, and the two functions at the end then empty the output.
 */
#include "Platform/Foundation/PropertyListWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/TextEncoding.h"

namespace plat {

namespace {

// The root has depth 0, so a value inside 256 nested containers is still written and one level
// more fails.
constexpr uint32_t kMaxDepth = 256;

// A colour is written as a dictionary of its components.
Value ColorDictionary(const Color& c) {
    Dictionary d;
    d.Set("red", Value(static_cast<double>(c.red)));
    d.Set("green", Value(static_cast<double>(c.green)));
    d.Set("blue", Value(static_cast<double>(c.blue)));
    d.Set("alpha", Value(static_cast<double>(c.alpha)));
    return Value(std::move(d));
}

// Good for one Write, as the object list and string table are not reset. Objects keep pointers and
// views into the value tree, which must stay alive and unchanged until Write returns.
class BinaryWriter {
public:
    bool Write(const Value& root, ByteArray& out) {
        // The root goes in first and so gets index 0, the number stored as the top object in the
        // trailer.
        if (!Add(root, 0)) return false;
        const size_t count = fObjects.size();
        // Indices end at count - 1, so the chosen width holds every reference: with 255 objects
        // each takes one byte, with 256 two.
        fRefSize = count <= 0xFF ? 1 : count <= 0xFFFF ? 2 : 4;
        out.clear();
        out.reserve(count * 16 + 64);
        out.insert(out.end(), {'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        std::vector<uint64_t> offsets(count);
        for (size_t i = 0; i < count; ++i) {
            offsets[i] = out.size();
            WriteObject(fObjects[i], out);
        }
        const uint64_t table = out.size();
        // The table starts after the last object, so a width that holds its position holds every
        // object offset too. A table at 300 makes each offset two bytes.
        const unsigned offsetSize = table <= 0xFF ? 1 : table <= 0xFFFF ? 2 : table <= 0xFFFFFFFFu ? 4 : 8;
        for (uint64_t o : offsets) PutSized(o, offsetSize, out);
        uint8_t trailer[32] = {};
        // The first six bytes stay zero. After the two widths come the object count, the top
        // object's index and the table position, each as eight big-endian bytes.
        trailer[6] = static_cast<uint8_t>(offsetSize);
        trailer[7] = static_cast<uint8_t>(fRefSize);
        StoreBE64(trailer + 8, count);
        StoreBE64(trailer + 16, 0);
        StoreBE64(trailer + 24, table);
        out.insert(out.end(), trailer, trailer + 32);
        return true;
    }

private:
    enum class Kind : uint8_t { Scalar, String, Array, Dictionary };
    // One entry of the flattened tree. value is null for strings and keys, and text is empty for
    // the other kinds.
    struct Object {
        Kind kind;
        const Value* value;       // scalars, containers
        std::string_view text;    // strings and keys
        uint32_t firstChild = 0;  // into fChildren
        uint32_t children = 0;    // references (a dictionary's keys, then its values)
    };

    // Gives the index of the string's object and adds one only at first sight. The map records the
    // index the next object will get, so the push must follow at once: with five objects present,
    // a new string becomes 5, and equal ones later get 5 again.
    uint32_t AddString(std::string_view s) {
        auto [it, added] = fStrings.try_emplace(s, static_cast<uint32_t>(fObjects.size()));
        if (added) fObjects.push_back({Kind::String, nullptr, s});
        return it->second;
    }

    // Appends v and what it contains, and leaves v's index in fLast. Callers must read fLast
    // before the next Add overwrites it. After a failure the list is incomplete and Write emits
    // nothing.
    bool Add(const Value& v, uint32_t depth) {
        fLast = 0;
        if (depth > kMaxDepth) return false;
        switch (v.Kind()) {
            case ValueKind::Boolean:
            case ValueKind::Number:
            case ValueKind::Data:
                fLast = static_cast<uint32_t>(fObjects.size());
                fObjects.push_back({Kind::Scalar, &v, {}});
                return true;
            case ValueKind::String:
                fLast = AddString(v.StringValue());
                return true;
            case ValueKind::Color:
                // The object list will point at this dictionary, so it needs a fixed address. Held
                // directly in the vector, it could move when a later colour makes the vector grow.
                fColors.push_back(std::make_unique<Value>(ColorDictionary(v.ColorValue())));
                return Add(*fColors.back(), depth);
            case ValueKind::Array: {
                const ValueArray& a = v.ArrayValue();
                // Pushed before its elements so that its own index is settled; the child range is
                // filled in by Finish.
                const uint32_t self = static_cast<uint32_t>(fObjects.size());
                fObjects.push_back({Kind::Array, &v, {}});
                // Collected apart from fChildren, because nested containers append their own runs
                // there during the loop.
                std::vector<uint32_t> refs;
                refs.reserve(a.size());
                for (const Value& e : a) {
                    if (!Add(e, depth + 1)) return false;
                    refs.push_back(fLast);
                }
                Finish(self, refs);
                return true;
            }
            case ValueKind::Dictionary: {
                const Dictionary& d = v.DictionaryValue();
                const uint32_t self = static_cast<uint32_t>(fObjects.size());
                fObjects.push_back({Kind::Dictionary, &v, {}});
                std::vector<uint32_t> refs(d.Count() * 2);
                // All keys come before all values: entries a and b give the references key a, key
                // b, value a, value b.
                for (size_t i = 0; i < d.Count(); ++i) refs[i] = AddString(d.KeyAt(i));
                for (size_t i = 0; i < d.Count(); ++i) {
                    if (!Add(d.ValueAt(i), depth + 1)) return false;
                    refs[d.Count() + i] = fLast;
                }
                Finish(self, refs);
                return true;
            }
            default:
                return false;
        }
    }

    // Stores the references as one unbroken run. The container is reached by index because adding
    // its children may have moved fObjects, and fLast is set back to it because they have
    // overwritten it.
    void Finish(uint32_t self, const std::vector<uint32_t>& refs) {
        fObjects[self].firstChild = static_cast<uint32_t>(fChildren.size());
        fObjects[self].children = static_cast<uint32_t>(refs.size());
        fChildren.insert(fChildren.end(), refs.begin(), refs.end());
        fLast = self;
    }

    // Highest byte first: 0x1234 in two bytes gives 12 34. Higher bits are dropped, so the caller
    // must choose a sufficient width.
    static void PutSized(uint64_t v, unsigned bytes, ByteArray& out) {
        for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    // Lengths up to 14 fit in the marker, while 15 announces that an integer with the length
    // follows. An ASCII string of 5 characters starts with 55, one of 20 with 5F 10 14.
    static void PutMarker(uint8_t type, uint64_t length, ByteArray& out) {
        if (length < 15) {
            out.push_back(static_cast<uint8_t>(type << 4 | length));
            return;
        }
        out.push_back(static_cast<uint8_t>(type << 4 | 0x0F));
        PutInteger(length, out);
    }

    // Takes the shortest of 1, 2, 4 or 8 bytes and puts the exponent in the marker: 300 becomes 11
    // 01 2C.
    static void PutInteger(uint64_t u, ByteArray& out) {
        // Negative numbers take all eight bytes.
        const unsigned log = u <= 0xFF ? 0 : u <= 0xFFFF ? 1 : u <= 0xFFFFFFFFu ? 2 : 3;
        out.push_back(static_cast<uint8_t>(0x10 | log));
        PutSized(u, 1u << log, out);
    }

    // Appends one object at the end of out, the position Write has just noted. fRefSize must be
    // set by then, as containers write their references with it.
    void WriteObject(const Object& o, ByteArray& out) const {
        switch (o.kind) {
            case Kind::String: {
                bool ascii = true;
                for (char c : o.text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
                if (ascii) {
                    PutMarker(0x5, o.text.size(), out);
                    out.insert(out.end(), o.text.begin(), o.text.end());
                    return;
                }
                std::u16string units;
                DecodeUtf8(reinterpret_cast<const uint8_t*>(o.text.data()), o.text.size(), units);
                // The length counts UTF-16 units, not UTF-8 bytes: a lone U+00E9 takes two bytes
                // in the text but is written as 61 00 E9.
                PutMarker(0x6, units.size(), out);
                for (char16_t u : units) PutSized(u, 2, out);
                return;
            }
            case Kind::Array:
            case Kind::Dictionary: {
                // The marker counts entries, so a dictionary with six references is written with
                // length 3.
                const uint32_t n = o.kind == Kind::Array ? o.children : o.children / 2;
                PutMarker(o.kind == Kind::Array ? 0xA : 0xD, n, out);
                for (uint32_t i = 0; i < o.children; ++i)
                    PutSized(fChildren[o.firstChild + i], fRefSize, out);
                return;
            }
            case Kind::Scalar:
                break;
        }
        const Value& v = *o.value;
        switch (v.Kind()) {
            case ValueKind::Boolean:
                out.push_back(v.BoolValue() ? 0x09 : 0x08);
                return;
            case ValueKind::Number:
                if (v.IsInteger()) {
                    PutInteger(static_cast<uint64_t>(v.IntegerValue()), out);
                } else {
                    // Copies the bit pattern unchanged, so the exact double survives: 1.0 becomes
                    // 23 3F F0 and six zero bytes.
                    uint64_t bits;
                    const double d = v.NumberValue();
                    std::memcpy(&bits, &d, sizeof bits);
                    out.push_back(0x23);
                    PutSized(bits, 8, out);
                }
                return;
            case ValueKind::Data: {
                const ByteArray& d = v.DataValue();
                PutMarker(0x4, d.size(), out);
                out.insert(out.end(), d.begin(), d.end());
                return;
            }
            // Not reached, since Add makes scalars only of the three kinds above.
            default:
                return;
        }
    }

    // A position in this list is the number that references use.
    std::vector<Object> fObjects;
    std::vector<uint32_t> fChildren;
    std::unordered_map<std::string_view, uint32_t> fStrings;
    std::vector<std::unique_ptr<Value>> fColors;
    unsigned fRefSize = 1;
    uint32_t fLast = 0;
};

// Appends to the caller's array as it walks, so a failure leaves partial text behind for the
// caller to drop.
class XmlWriter {
public:
    explicit XmlWriter(ByteArray& out) : fOut(out) {}

    bool Write(const Value& root) {
        Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n");
        if (!Node(root, 0)) return false;
        Put("</plist>\n");
        return true;
    }

private:
    void Put(std::string_view s) { fOut.insert(fOut.end(), s.begin(), s.end()); }
    void Indent(uint32_t depth) { fOut.insert(fOut.end(), depth, '\t'); }

    // Runs without '&', '<' or '>' go out whole; those three as entities.
    void Escaped(std::string_view s) {
        const char* p = s.data();
        const char* const end = p + s.size();
        while (p < end) {
            const char* run = p;
            while (p < end && *p != '&' && *p != '<' && *p != '>') ++p;
            Put(std::string_view(run, size_t(p - run)));
            // The text may end with a plain run, and then there is no character left to replace.
            if (p == end) break;
            Put(*p == '&'   ? std::string_view("&amp;")
                : *p == '<' ? std::string_view("&lt;")
                            : std::string_view("&gt;"));
            ++p;
        }
    }

    // escape is false just for numbers, whose text cannot contain a character that needs an
    // entity.
    void Element(uint32_t depth, std::string_view name, std::string_view text, bool escape) {
        Indent(depth);
        Put("<");
        Put(name);
        Put(">");
        if (escape)
            Escaped(text);
        else
            Put(text);
        Put("</");
        Put(name);
        Put(">\n");
    }

    // Every three bytes form a 24-bit number that is cut into four six-bit digits.
    void Base64(const ByteArray& d) {
        static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        size_t i = 0;
        for (; i + 3 <= d.size(); i += 3) {
            const uint32_t n = uint32_t{d[i]} << 16 | uint32_t{d[i + 1]} << 8 | d[i + 2];
            const char chunk[4] = {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63],
                                   kDigits[n & 63]};
            fOut.insert(fOut.end(), chunk, chunk + 4);
        }
        if (i < d.size()) {
            // One byte left over gives two digits and two '=', two bytes give three digits and one
            // '='. The bytes 4D 61 become TWE=.
            const uint32_t n = uint32_t{d[i]} << 16 | (i + 1 < d.size() ? uint32_t{d[i + 1]} << 8 : 0);
            const char chunk[4] = {kDigits[n >> 18], kDigits[(n >> 12) & 63],
                                   i + 1 < d.size() ? kDigits[(n >> 6) & 63] : '=', '='};
            fOut.insert(fOut.end(), chunk, chunk + 4);
        }
    }

    bool Node(const Value& v, uint32_t depth) {
        if (depth > kMaxDepth) return false;
        char buf[64];
        switch (v.Kind()) {
            case ValueKind::Boolean:
                Indent(depth);
                Put(v.BoolValue() ? "<true/>\n" : "<false/>\n");
                return true;
            case ValueKind::Number: {
                if (v.IsInteger()) {
                    auto r = std::to_chars(buf, buf + sizeof buf, v.IntegerValue());
                    Element(depth, "integer", std::string_view(buf, r.ptr - buf), false);
                    return true;
                }
                const double d = v.NumberValue();
                std::string_view text;
                // Spelled out by hand, since to_chars writes positive infinity without the plus
                // sign.
                if (std::isnan(d)) {
                    text = "nan";
                } else if (std::isinf(d)) {
                    text = d < 0 ? "-inf" : "+inf";
                } else {
                    // Gives the shortest text that reads back as the same double, whatever the
                    // locale. That is at most 24 characters, well within buf.
                    auto r = std::to_chars(buf, buf + sizeof buf, d);
                    text = std::string_view(buf, r.ptr - buf);
                }
                Element(depth, "real", text, false);
                return true;
            }
            case ValueKind::String:
                Element(depth, "string", v.StringValue(), true);
                return true;
            case ValueKind::Data:
                Indent(depth);
                Put("<data>");
                Base64(v.DataValue());
                Put("</data>\n");
                return true;
            case ValueKind::Color:
                // The temporary dictionary lives until this call returns, which is enough here
                // because nothing keeps a pointer to it.
                return Node(ColorDictionary(v.ColorValue()), depth);
            case ValueKind::Array: {
                const ValueArray& a = v.ArrayValue();
                Indent(depth);
                if (a.empty()) {
                    Put("<array/>\n");
                    return true;
                }
                Put("<array>\n");
                for (const Value& e : a)
                    if (!Node(e, depth + 1)) return false;
                Indent(depth);
                Put("</array>\n");
                return true;
            }
            case ValueKind::Dictionary: {
                const Dictionary& d = v.DictionaryValue();
                Indent(depth);
                if (d.Empty()) {
                    Put("<dict/>\n");
                    return true;
                }
                Put("<dict>\n");
                // Each key is followed directly by its value, unlike the binary form with its two
                // separate runs.
                for (const auto& [key, e] : d) {
                    Element(depth + 1, "key", key, true);
                    if (!Node(e, depth + 1)) return false;
                }
                Indent(depth);
                Put("</dict>\n");
                return true;
            }
            default:
                return false;
        }
    }

    ByteArray& fOut;
};

}  // namespace

bool WriteBinaryPropertyList(const Value& value, ByteArray& out) {
    out.clear();
    if (!BinaryWriter().Write(value, out)) {
        out.clear();
        return false;
    }
    return true;
}

// The writer appends, so out has to start empty. When it fails, the preamble and perhaps part of
// the tree are already there, and the second clear removes them.
bool WriteXmlPropertyList(const Value& value, ByteArray& out) {
    out.clear();
    if (!XmlWriter(out).Write(value)) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace plat
