/*
 * Keeps a password field to printable, well-formed UTF-8 of limited length. AcceptChar tests
 * single characters, and TextChanged passes the whole text through Printable and writes it back if
 * something was removed. fSettingText turns both filters off while the program sets the text.
 */
#include "Orbilume/CSources/HttpUI/CPassField.h"

CPassField::CPassField(LPane* owner, uint32_t options) : LEditText(owner, kSingleLine, options | kPassword) {}

bool CPassField::IsPrintable(uint32_t ch) {
    return ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0) && !(ch >= 0xD800 && ch < 0xE000) &&
           ch <= 0x10FFFF;
}

std::string CPassField::Printable(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = uint8_t(text[i]);
        const size_t n = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
        if (n == 0 || i + n > text.size()) {
            ++i;  // a stray byte
            continue;
        }
        // The mask strips the length bits from the lead byte. For C3 A9, n is 2 and the mask 0x1F,
        // giving 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t ch = n == 1 ? lead : lead & (0x7F >> n);
        bool ok = true;
        for (size_t k = 1; k < n && ok; ++k) {
            const uint8_t b = uint8_t(text[i + k]);
            ok = (b & 0xC0) == 0x80;
            ch = ch << 6 | (b & 0x3F);
        }
        // Overlong forms are malformed too.
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 AF decodes to 0x2F, below the two-byte minimum 0x80, and is refused. Skipping one
        // byte lets a valid character right after a broken lead survive.
        if (!ok || ch < kLeast[n]) {
            ++i;
            continue;
        }
        if (IsPrintable(ch)) {
            // Stops at the first character that does not fit, so the result has no gap before a
            // shorter one.
            if (out.size() + n > kMaxBytes) break;
            out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

bool CPassField::AcceptChar(uint32_t ch) {
    return fSettingText || IsPrintable(ch);
}

void CPassField::TextChanged() {
    if (!fSettingText) {
        const LString text = GetText();
        const std::string kept = Printable(std::string(text.CStr(), text.Length()));
        // Printable only removes bytes, so equal sizes mean unchanged text.
        if (kept.size() != text.Length()) SetTextByProgram(LString(kept.data(), uint32_t(kept.size())));
    }
    LEditText::TextChanged();
}

void CPassField::SetTextByProgram(const LString& text) {
    fSettingText = true;
    SetText(text);
    fSettingText = false;
}
