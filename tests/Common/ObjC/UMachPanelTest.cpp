/*
 * Drives the shared colour and font panels through UMachPanel, and MObserver through the
 * notification centre, on headless screens. Calls such as UserPickColor and UserClose play the
 * person at the panel, and the log structs record what comes back through the callbacks. A modal
 * choice blocks inside ChooseColor or ChooseFont, so the scripted person acts from a timer that
 * fires in the modal run-loop mode. The panels and the application object are shared by the whole
 * process, so the fixture closes them and clears the responder chain after each of its tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Common/ObjC/MObserver.h"
#include "Common/ObjC/UMachPanel.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/ColorPanel.h"
#include "Platform/AppKit/FontManager.h"
#include "Platform/AppKit/FontPanel.h"
#include "Platform/AppKit/NotificationCenter.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Font.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/loops/NestedLoopGuard.h"

namespace {

// Set during static initialisation, so the fonts are pinned before a test body asks for one. The
// fallback test asserts this value first, because its expected families depend on it.
const bool kUMachPanelFontsPinned = testsupport::PinFontsToDejaVu();

using plat::Application;
using plat::ColorPanel;
using plat::FontPanel;

// Record of the colour reports. The log's own address is the owner given to ChooseColor, which is
// why the static callback can cast the pointer back.
struct ColourLog {
    std::vector<std::pair<LRGB, int32_t>> calls;
    bool closeInCallback = false;
    static void Callback(void* owner, const LRGB* colour, int32_t code) {
        auto* log = static_cast<ColourLog*>(owner);
        log->calls.push_back({*colour, code});
        // A close counts only for the owner and callback that opened the panel, so both are passed
        // on. The report is stored before this line, so it survives the close.
        if (log->closeInCallback) UMachPanel::CloseColorPanel(owner, &Callback);
    }
};

// The font counterpart of ColourLog. The two vectors grow together: entry i of codes belongs to
// entry i of calls.
struct FontLog {
    std::vector<SFontDesc> calls;
    std::vector<int32_t> codes;
    bool closeInCallback = false;
    static void Callback(void* owner, const SFontDesc* d, int32_t code) {
        auto* log = static_cast<FontLog*>(owner);
        log->calls.push_back(*d);
        log->codes.push_back(code);
        if (log->closeInCallback) UMachPanel::CloseFontPanel(owner, &Callback);
    }
};

// Another responder that was the application's next responder before a font choice.
struct Bystander : plat::MenuTarget {};

// Runs once from a timer in the modal-panel mode.
struct InModal {
    std::function<void()> fn;
    plat::Ref<plat::RunLoopTimer> timer;
    // The timer is due 10 ms from now and is registered for the modal-panel mode alone, so it
    // waits until the choice has entered its modal loop. It keeps a raw pointer to this object, so
    // the object must be built before the blocking call and stay alive through it.
    explicit InModal(std::function<void()> f) : fn(std::move(f)) {
        timer = plat::RunLoopTimer::Create(plat::ClockNow() + 0.01, 0, &Fire, this);
        EXPECT_TRUE(plat::RunLoop::Main()->AddTimer(timer.get(), plat::kModalPanelRunLoopMode));
    }
    // If the script never ran, the timer would still hold a pointer to this object; invalidating
    // it here stops a late call.
    ~InModal() { timer->Invalidate(); }
    static void Fire(plat::RunLoopTimer* t, void* self) {
        // Stopped before the script runs, so the script runs once even if it turns the run loop
        // itself.
        t->Invalidate();
        static_cast<InModal*>(self)->fn();
    }
};

class UMachPanelTest : public ::testing::Test {
protected:
    UMachPanelTest() { app->DiscardEvents(plat::kAnyEventMask); }
    // Runs after the test body's locals are gone. The font target's own owner and callback are
    // handed back to it, since a close with another pair changes nothing. That close restores the
    // earlier next responder, which may be a Bystander that no longer exists, so the chain must be
    // cleared after it and not before.
    ~UMachPanelTest() override {
        UMachPanel::CloseColorPanel(nullptr, nullptr);
        if (MMachFontPanel* t = UMachPanel::FontTarget()) UMachPanel::CloseFontPanel(t->mRef, t->mCB);
        app->SetNextResponder(nullptr);
        app->DiscardEvents(plat::kAnyEventMask);
    }
    // Declared ahead of app, so the screens are in place before the shared application is asked
    // for.
    testsupport::HeadlessScreens screens;
    Application* app = Application::Shared();
};

TEST(UMachPanelNoWindowSystemTest, PanelsAnswerOneWithoutAWindowSystem) {
    // The test uses no fixture, so no backend should be set. One left in place would make the
    // answers below meaningless, hence the assertion.
    ASSERT_EQ(plat::CurrentBackend(), nullptr);
    LRGB colour(1, 2, 3);
    EXPECT_EQ(UMachPanel::ChooseColor(false, colour, nullptr, nullptr, false, true), 1);
    SFontDesc d;
    EXPECT_EQ(UMachPanel::ChooseFont(false, d, nullptr, nullptr, false, 0), 1);
    EXPECT_EQ(UMachPanel::ColorTarget(), nullptr);
    EXPECT_EQ(UMachPanel::FontTarget(), nullptr);
}

TEST_F(UMachPanelTest, AModelessColourChoiceAnswersTwoAtOnceAndReportsEachChangeWithTwo) {
    ColourLog log;
    LRGB colour(255, 0, 0);
    EXPECT_EQ(UMachPanel::ChooseColor(false, colour, &log, &ColourLog::Callback, false, true), 2);
    ColorPanel* panel = ColorPanel::Shared();
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_TRUE(panel->ShowsAlpha());
    EXPECT_TRUE(panel->IsContinuous());
    EXPECT_EQ(UMachPanel::ToLRGB(panel->Color()), colour);
    // Showing the starting colour is not a change, so nothing has been reported yet.
    EXPECT_TRUE(log.calls.empty());

    panel->UserPickColor({0, 1, 0, 1});
    // The half alpha does not alter the reported colour, which is compared with a plain LRGB(0, 0,
    // 255) below.
    panel->UserPickColor({0, 0, 1, 0.5});
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].first, LRGB(0, 255, 0));
    EXPECT_EQ(log.calls[1].first, LRGB(0, 0, 255));
    EXPECT_EQ(log.calls[0].second, 2);
    EXPECT_EQ(log.calls[1].second, 2);

    // Another owner's close leaves the panel; the owner's close ends the reports.
    ColourLog other;
    UMachPanel::CloseColorPanel(&other, &ColourLog::Callback);
    EXPECT_TRUE(panel->IsVisible());
    UMachPanel::CloseColorPanel(&log, &ColourLog::Callback);
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_EQ(UMachPanel::ColorTarget(), nullptr);
    // A pick after the close must not reach the old owner, so the count stays at 2.
    panel->UserPickColor({1, 1, 1, 1});
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(UMachPanelTest, AModalColourChoiceClosedByItsCloseBoxReturnsTheColourAndZero) {
    testsupport::NestedLoopGuard guard;
    ColourLog log;
    LRGB colour(10, 20, 30);
    InModal user([&] {
        EXPECT_EQ(app->ModalWindow(), ColorPanel::Shared()->PanelWindow());
        ColorPanel::Shared()->UserPickColor({1, 0.5, 0, 1});
        ColorPanel::Shared()->UserClose();
    });
    // Blocks until the script above closes the panel. The colour argument goes in as the starting
    // colour and comes out as the chosen one.
    EXPECT_EQ(UMachPanel::ChooseColor(true, colour, &log, &ColourLog::Callback, false, false), 0);
    EXPECT_FALSE(guard.Fired());
    // The green component 0.5 gives 0.5 * 255 = 127.5 and is expected as 128, so components are
    // rounded and not cut off.
    EXPECT_EQ(colour, LRGB(255, 128, 0));
    ASSERT_EQ(log.calls.size(), 1u);
    // The report carries code 2 even in a modal run; the 0 is only the return value of
    // ChooseColor.
    EXPECT_EQ(log.calls[0].second, 2);
    EXPECT_FALSE(ColorPanel::Shared()->IsVisible());
    EXPECT_EQ(UMachPanel::ColorTarget(), nullptr);
    EXPECT_EQ(ColorPanel::Shared()->Delegate(), nullptr);
}

TEST_F(UMachPanelTest, ACallbackThatClosesTheModalPanelEndsTheRun) {
    testsupport::NestedLoopGuard guard;
    ColourLog log;
    log.closeInCallback = true;
    LRGB colour(0, 0, 0);
    // The script only picks and never closes. The pick calls the callback, the callback closes the
    // panel, and that alone has to end the modal run with the picked colour kept.
    InModal user([&] { ColorPanel::Shared()->UserPickColor({0, 0, 1, 1}); });
    EXPECT_EQ(UMachPanel::ChooseColor(true, colour, &log, &ColourLog::Callback, false, true), 0);
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(colour, LRGB(0, 0, 255));
}

TEST_F(UMachPanelTest, FontModesFollowTheOptions) {
    struct Case {
        uint32_t options;
        uint32_t modes;
    };
    // Each option adds its own bits to the base mask 0xFFF000FC: size adds 2, face adds 1 and text
    // colour adds 0x400. With all three, 0xFC + 2 + 1 = 0xFF and 0x400 on top gives 0xFFF004FF.
    const Case cases[] = {
        {0, 0xFFF000FC},
        {UMachPanel::kSizeOption, 0xFFF000FC + 2},
        {UMachPanel::kFaceOption, 0xFFF000FC + 1},
        {UMachPanel::kTextColorOption, 0xFFF000FC + 0x400},
        {UMachPanel::kSizeOption | UMachPanel::kFaceOption | UMachPanel::kTextColorOption, 0xFFF004FF},
    };
    FontLog log;
    for (const Case& c : cases) {
        SFontDesc d;
        ASSERT_EQ(UMachPanel::ChooseFont(false, d, &log, &FontLog::Callback, false, c.options), 2);
        ASSERT_NE(UMachPanel::FontTarget(), nullptr);
        EXPECT_EQ(UMachPanel::FontTarget()->ValidModesForFontPanel(), c.modes) << c.options;
        // The panel asked its target and shows that much.
        EXPECT_EQ(FontPanel::Shared()->Modes(), c.modes) << c.options;
        // The visible parts are checked against the option bits and not the mode bits: bit 1 goes
        // with the size part, bit 2 with the family part.
        EXPECT_EQ(FontPanel::Shared()->ShowsPart(FontPanel::kSizePart), (c.options & 1) != 0);
        EXPECT_EQ(FontPanel::Shared()->ShowsPart(FontPanel::kFamilyPart), (c.options & 2) != 0);
        UMachPanel::CloseFontPanel(&log, &FontLog::Callback);
    }
}

TEST_F(UMachPanelTest, FontSizesNotAboveZeroMeanTheDefaultAndNamesFallBack) {
    ASSERT_TRUE(kUMachPanelFontsPinned);
    struct Case {
        const char* fontName;
        const char* family;
        float size;
        const char* shownFamily;
        double shownSize;
    };
    // A font name wins over the family, as the row with the family "ignored" shows. Sizes 0, -4
    // and NaN all lead to the user font size; NaN belongs here because it does not compare above
    // zero. When the family is unknown, the requested size 30 is dropped together with the name.
    const Case cases[] = {
        {"", "DejaVu Serif", 20, "DejaVu Serif", 20},
        {"DejaVuSans-Bold", "ignored", 0, "DejaVu Sans", plat::Font::UserFontSize()},
        {"", "DejaVu Sans Mono", -4, "DejaVu Sans Mono", plat::Font::UserFontSize()},
        {"", "DejaVu Sans", std::nanf(""), "DejaVu Sans", plat::Font::UserFontSize()},
        // No installed font has the name: the user font.
        {"", "No Such Family", 30, "DejaVu Sans", plat::Font::UserFontSize()},
        {"", "", 0, "DejaVu Sans", plat::Font::UserFontSize()},
    };
    FontLog log;
    for (const Case& c : cases) {
        SFontDesc d;
        d.fontName = LString(c.fontName);
        d.familyName = LString(c.family);
        d.size = c.size;
        ASSERT_EQ(UMachPanel::ChooseFont(false, d, &log, &FontLog::Callback, false, 3), 2);
        const plat::Font* shown = plat::FontManager::Shared()->SelectedFont();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->FamilyName(), c.shownFamily) << c.family;
        EXPECT_EQ(shown->Size(), c.shownSize) << c.family;
        // The font manager's selection and the size shown in the panel are separate state, so both
        // are compared.
        EXPECT_EQ(FontPanel::Shared()->ShownSize(), c.shownSize) << c.family;
        UMachPanel::CloseFontPanel(&log, &FontLog::Callback);
    }
}

TEST_F(UMachPanelTest, TheResponderChainIsUnchangedAfterCloseFontPanel) {
    Bystander before;
    app->SetNextResponder(&before);
    FontLog log;
    SFontDesc d;
    d.familyName = LString("DejaVu Sans");
    d.size = 14;
    ASSERT_EQ(UMachPanel::ChooseFont(false, d, &log, &FontLog::Callback, false, 3), 2);
    // While a choice is open, the font target sits in the chain as the application's next
    // responder.
    EXPECT_EQ(app->NextResponder(), UMachPanel::FontTarget());
    // A second choice while the first is in place keeps what was there before both.
    ASSERT_EQ(UMachPanel::ChooseFont(false, d, &log, &FontLog::Callback, false, 3), 2);
    // Choices in the panel reach the target through the chain with code 2.
    ASSERT_TRUE(FontPanel::Shared()->UserPickFamily("DejaVu Serif"));
    // Two ChooseFont calls with the same owner still give a single report for one pick.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.codes[0], 2);
    EXPECT_STREQ(log.calls[0].familyName.CStr(), "DejaVu Serif");
    // Picking a family keeps the size of 14 and fills in the font name of the new family's face.
    EXPECT_EQ(log.calls[0].size, 14.0f);
    EXPECT_STREQ(log.calls[0].fontName.CStr(), "DejaVuSerif");
    // Another owner's close changes nothing.
    FontLog other;
    UMachPanel::CloseFontPanel(&other, &FontLog::Callback);
    EXPECT_EQ(app->NextResponder(), UMachPanel::FontTarget());
    UMachPanel::CloseFontPanel(&log, &FontLog::Callback);
    EXPECT_EQ(app->NextResponder(), &before);
    EXPECT_EQ(UMachPanel::FontTarget(), nullptr);
    EXPECT_FALSE(FontPanel::Shared()->IsVisible());

    // The close box gives the next responder back too, and a later close finds it in place.
    ASSERT_EQ(UMachPanel::ChooseFont(false, d, &log, &FontLog::Callback, false, 3), 2);
    FontPanel::Shared()->UserClose();
    EXPECT_EQ(app->NextResponder(), &before);
    EXPECT_FALSE(FontPanel::Shared()->IsVisible());
    UMachPanel::CloseFontPanel(&log, &FontLog::Callback);
    EXPECT_EQ(app->NextResponder(), &before);

    // A callback that closes the panel it is called from.
    log.closeInCallback = true;
    ASSERT_EQ(UMachPanel::ChooseFont(false, d, &log, &FontLog::Callback, false, 3), 2);
    // The size change is reported from inside this call, so the callback has closed the panel and
    // removed the target by the time it returns.
    ASSERT_TRUE(FontPanel::Shared()->UserSetSize(18));
    EXPECT_EQ(app->NextResponder(), &before);
    EXPECT_EQ(UMachPanel::FontTarget(), nullptr);
}

TEST_F(UMachPanelTest, AModalFontChoiceReturnsTheChosenFontAndZero) {
    testsupport::NestedLoopGuard guard;
    Bystander before;
    app->SetNextResponder(&before);
    FontLog log;
    SFontDesc d;
    d.familyName = LString("DejaVu Sans");
    d.size = 12;
    InModal user([&] {
        ASSERT_TRUE(FontPanel::Shared()->UserPickFace("DejaVuSans-Bold"));
        ASSERT_TRUE(FontPanel::Shared()->UserSetSize(30));
        FontPanel::Shared()->UserClose();
    });
    EXPECT_EQ(UMachPanel::ChooseFont(true, d, &log, &FontLog::Callback, false, 3), 0);
    EXPECT_FALSE(guard.Fired());
    EXPECT_STREQ(d.fontName.CStr(), "DejaVuSans-Bold");
    EXPECT_STREQ(d.familyName.CStr(), "DejaVu Sans");
    EXPECT_EQ(d.size, 30.0f);
    // The caller set only family and size; the bold flag follows from the face that was picked.
    EXPECT_EQ(d.bold, 1);
    EXPECT_EQ(d.italic, 0);
    // One report for the face and one for the size; closing the panel adds none.
    EXPECT_EQ(log.codes, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(app->NextResponder(), &before);
    EXPECT_EQ(UMachPanel::FontTarget(), nullptr);
}

struct Heard {
    std::vector<std::string> names;
    // When set, points at the test's own reference. The callback clears it after storing the name,
    // so the last notification is still counted.
    plat::Ref<MObserver>* drop = nullptr;
    static void Callback(void* ref, const char* name, const void*) {
        auto* h = static_cast<Heard*>(ref);
        h->names.push_back(name);
        if (h->drop) *h->drop = nullptr;  // the last reference goes inside the callback
    }
};

TEST(MObserverTest, PassesObservedNotificationsToItsFunctionUntilItGoes) {
    Heard heard;
    int sender = 0;
    plat::Ref<MObserver> observer = MObserver::Create(&heard, &Heard::Callback);
    // Bound to one sender, so the post of "One" with a null object below is not passed on.
    observer->Observe("One", &sender);
    observer->Observe("Two", nullptr);
    auto& centre = plat::NotificationCenter::Default();
    centre.Post("One", &sender);
    centre.Post("One", nullptr);  // another object
    centre.Post("Two", nullptr);
    centre.Post("Three", nullptr);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"One", "Two"}));
    heard.drop = &observer;
    // This third delivery is recorded and then releases the observer. The post after it finds no
    // listener, so the count ends at 3: One, Two, Two.
    centre.Post("Two", nullptr);
    EXPECT_EQ(observer, nullptr);
    centre.Post("Two", nullptr);
    EXPECT_EQ(heard.names.size(), 3u);
}

}  // namespace
