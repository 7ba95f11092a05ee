#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/ObjC/LEditText.h"

// The operation panel's password field: a secure one-line field that takes printable UTF-8 text
// up to kMaxBytes bytes, whatever is typed or pasted; after each change control characters and
// malformed sequences are dropped and the text is cut at kMaxBytes (on a character boundary).
// While the program sets the text the filter is off. Main thread only.
class CPassField : public LEditText {
public:
    static constexpr const char* kPlaceholder = "(You have a password.)";
    static constexpr size_t kMaxBytes = 128;

    explicit CPassField(LPane* owner, uint32_t options = 0);

    bool AcceptChar(uint32_t ch) override;
    void TextChanged() override;
    // Sets the text without the filter.
    void SetTextByProgram(const LString& text);
    // Whether a password is stored: the empty field then shows the placeholder.
    void SetHasPassword(bool has) { fHasPassword = has; }
    // The text the empty field shows, empty when none.
    const char* Placeholder() const { return fHasPassword && GetText().IsEmpty() ? kPlaceholder : ""; }

    // A character a password may hold: no C0 or C1 control, no DEL, no surrogate.
    static bool IsPrintable(uint32_t ch);
    // The printable characters of UTF-8 text, at most kMaxBytes bytes of them.
    static std::string Printable(const std::string& text);

private:
    bool fSettingText = false;
    bool fHasPassword = false;
};
