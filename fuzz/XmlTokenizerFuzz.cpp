// Tokenizes arbitrary bytes, reading values and element text by turns, then builds an element tree;
// the bytes lent in one block and copied in small ones must give the same events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Common/Stream/CXmlDom.h"
#include "Common/Stream/CXmlElement.h"
#include "Common/Stream/CXmlReader.h"
#include "Common/Stream/CXmlTokenizer.h"
#include "Lib3/LSources/CoreString/LCharIn.h"
#include "Lib3/LSources/CoreString/LVariStr.h"

namespace {

// Copies its bytes out a few at a time instead of lending them.
class CopiedIn : public LCStrCharIn {
public:
    using LCStrCharIn::LCStrCharIn;
    uint32_t Get(unsigned char* bytes, uint32_t n) override { return LCStrCharIn::Get(bytes, n < 7 ? n : 7); }
    uint32_t Lend(const unsigned char*&, uint32_t) override { return 0; }
};

// The events with names, every value read and the text joined.
std::string Events(LCharIn& in) {
    CXmlTokenizer t(in);
    std::string out, text;
    for (int e; (e = t.Next()) != CXmlTokenizer::kEnd;) {
        if (e == CXmlTokenizer::kText) {
            text.append(reinterpret_cast<const char*>(t.PieceText()), t.PieceLength());
            continue;
        }
        out += "[" + text + "]" + std::to_string(e);
        text.clear();
        if (e == CXmlTokenizer::kStartTag) out.append(t.TagName().CStr(), t.TagName().Length());
        if (e == CXmlTokenizer::kAttribute) {
            out.append(t.AttrName().CStr(), t.AttrName().Length());
            const LString value = t.ReadValue();
            out += "=" + std::string(value.CStr(), value.Length());
        }
    }
    return out + "[" + text + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        // The input lent in one block or copied in small ones: the same events.
        LCStrCharIn lent(data, static_cast<uint32_t>(size));
        CopiedIn copied(data, static_cast<uint32_t>(size));
        if (Events(lent) != Events(copied)) std::abort();
    }
    {
        LCStrCharIn in(data, static_cast<uint32_t>(size));
        CXmlTokenizer t(in);
        LVariStr<64> text;
        uint32_t n = 0;
        for (int e; (e = t.Next()) != CXmlTokenizer::kEnd; ++n) {
            if (e == CXmlTokenizer::kAttribute && n % 2) t.ReadValue();
            if (e == CXmlTokenizer::kText) t.TakeText(text);
            if (e == CXmlTokenizer::kStartTag && n % 3 == 0) {
                CXmlReader r(t);
                unsigned char c;
                while (r.Get(c)) {
                }
            }
            if (text.Length() > 65536) text.Reset();
        }
    }
    {
        LCStrCharIn in(data, static_cast<uint32_t>(size));
        CXmlTokenizer t(in);
        if (!CXmlReader::NextStartTag(t).IsEmpty()) {
            CXmlRootHolder holder;
            CXmlDom::Build(holder, t);
        }
    }
    return 0;
}
