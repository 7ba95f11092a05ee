/*
 * Checks which characters a password field keeps and when it shows its placeholder. Text arrives
 * by typing, by pasting into the focused field's editor, or from the program; the filter is also
 * called directly with broken UTF-8 and overlong input.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/ObjC/CEditText.h"
#include "Orbilume/CSources/HttpUI/CPassField.h"
#include "Platform/AppKit/TextView.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/ui/EditFieldFixture.h"

namespace {

using testsupport::Str;

class CPassFieldTest : public EditFieldFixture {
protected:
    CPassFieldTest() {
        field = new CPassField(frame);
        field->ChangeState(LPane::kChainShow);
        field->ChangeState(LPane::kChainEnable);
        field->SetBounds({10, 10, 210, 40});
    }
    // The fixture owns the field and deletes it here, before the base class takes down the frame
    // it sits in.
    ~CPassFieldTest() override { delete field; }
    // Typing and pasting go to the field's editor, so the field needs the focus first.
    void Focus() {
        field->TakeFocus(0, true);
        ASSERT_NE(field->Editor(), nullptr);
    }
    CPassField* field;
};

TEST_F(CPassFieldTest, TypedAndPastedTextKeepsPrintableCharacters) {
    Focus();
    Type("ab-c d1");
    EXPECT_EQ(Str(field->GetText()), "ab-c d1");
    // The tab and the final 0x7F are dropped, while the two-byte letter stays.
    board.WriteString("x_y!\t2 \xC3\xA9\x7F");
    field->Editor()->CurrentEditor()->PerformSelector("paste:");
    EXPECT_EQ(Str(field->GetText()), "ab-c d1x_y!2 \xC3\xA9");
    EXPECT_EQ(field->Options() & LEditText::kPassword, uint32_t(LEditText::kPassword));
}

TEST(CPassFieldTextTest, PrintableUtf8UpTo128Bytes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"ab-c d1", "ab-c d1"},
        {"p\xC3\xA4ss \xE2\x82\xAC \xF0\x9F\x94\x91", "p\xC3\xA4ss \xE2\x82\xAC \xF0\x9F\x94\x91"},
        {"a\tb\nc\x7F"
         "d",
         "abcd"},
        {"x\xC2\x85y", "xy"},                // a C1 control
        {"x\xC0\xAFy\xFFz\xE2\x82", "xyz"},  // overlong, stray and cut-off sequences
        {"\xED\xA0\x80ok", "ok"},            // a surrogate
        {std::string(200, 'a'), std::string(128, 'a')},
        // Cut on a character boundary: 127 bytes and a 2-byte character do not fit.
        {std::string(127, 'a') + "\xC3\xA9", std::string(127, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(CPassField::Printable(c.in), c.out) << c.in;
}

TEST_F(CPassFieldTest, TheProgramSetsAnyTextAndThePlaceholderShowsWhileEmpty) {
    field->SetTextByProgram(LString("a-b"));
    EXPECT_EQ(Str(field->GetText()), "a-b");
    EXPECT_STREQ(field->Placeholder(), "");
    // The placeholder is read with both conditions met: no text, and a password reported as
    // present.
    field->SetTextByProgram(LString(""));
    field->SetHasPassword(true);
    EXPECT_STREQ(field->Placeholder(), "(You have a password.)");
}

}  // namespace
