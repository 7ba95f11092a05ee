/*
 * Builds two windows from string lists and named layouts: a splash that stays up for a minimum
 * time, and a modal About box. Both constructors create their panes in layout order, fill them and
 * apply the layout last. For the splash, the caller fills in the texts, then calls Show, which
 * records the start time, and later HoldFor, which sleeps for whatever remains. The splash reads
 * time through a replaceable clock shared by the whole process.
 */
#include "Orbilume/CSources/Editors/CStartupWin.h"

#include <algorithm>
#include <string>

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/CoreUI/LImagePane.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LRsrcImage.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LTextStyle.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Platform/AppKit/Screen.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/URLOpener.h"
#include "Platform/Graphics/Font.h"

namespace {

// Percent of the system font size, indexed like fTexts; the constructor and Fonts both read it, so
// the fonts listed stay in step with those set.
constexpr int32_t kPercents[CStartupWin::kTextCount] = {400, 200, 300, 200, 300};

uint32_t RealNow(void*) {
    return LTimer::Now();
}
void RealSleep(void*, uint32_t ms) {
    MillisecondWait(ms);
}
const CStartupWin::Clock kRealClock{&RealNow, &RealSleep, nullptr};
// Only the pointer is kept, so a clock passed to SetClock must outlive its use here.
const CStartupWin::Clock* gClock = &kRealClock;

void LayOut(LFrame* frame, const char* name) {
    LLayoutParts layout;
    // If the layout cannot be loaded, the frame is left without it and no error is reported.
    if (LoadLayout(SRsrcRequest(name), layout)) frame->SetLayout(layout, LFrame::kDescriptionMode);
}

// Members call this as ::Show, because CStartupWin::Show would otherwise hide it.
void Show(LPane* pane, bool shown) {
    pane->ChangeState(shown ? LPane::kShow : LPane::kHide);
}

}  // namespace

void CStartupWin::SetClock(const Clock* clock) {
    gClock = clock ? clock : &kRealClock;
}

LFrameSpec CStartupWin::DefaultSpec() {
    return LFrameSpec(LFrameSpec::kDocument, CMacWindowKindH(new CMacWinKind(5)));
}

std::vector<plat::WarmFont> CStartupWin::Fonts() {
    // The system font, then each text's size of it.
    const double system = plat::Font::SystemFontSize();
    std::vector<plat::WarmFont> fonts{{false, system}};
    for (const int32_t percent : kPercents) {
        const plat::WarmFont font{false, system * percent / 100};
        // Repeated percentages give exactly the same size and are listed once: with a system size
        // of 13 the result is 13, 52, 26, 39.
        if (std::none_of(fonts.begin(), fonts.end(),
                         [&](const plat::WarmFont& f) { return f.size == font.size; }))
            fonts.push_back(font);
    }
    return fonts;
}

CStartupWin::CStartupWin(LHandler* upper) : LDialog(upper, nullptr, DefaultSpec()) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in layout order: 1 a spacer, 2 the image, 3-7 the texts.
    fSpacer = new LPane(this, this);
    fImage = new LImagePane(this);
    fImage->SetImage(LImageH(new LRsrcImage(SRsrcRequest("APP"))));
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    for (uint32_t i = 0; i < kTextCount; ++i) {
        fTexts[i] = new LTextPane(this, 0);
        (void)fTexts[i]->SetTextStyle(LTextStyleH(LTextStyleData::kSystem, 0, 0, 0, kPercents[i]));
        fTexts[i]->SetAlignment(LTextBox::kCenter);
    }
    // String i goes into text i; texts 0 and 4 stay empty for the caller to fill.
    for (uint32_t i = 1; i <= 3; ++i) (void)fTexts[i]->SetText(strings.GetString(i));
    // A splash shows no menu strip.
    if (Window() && Window()->NativeWindow()) Window()->NativeWindow()->SetHasMenuStrip(false);
    LayOut(this, kName);
}

// The fourth text is shown only when the fifth has content, so the fifth must be set before this
// call.
void CStartupWin::Show() {
    PLAT_DCHECK_MAIN_THREAD();
    ::Show(fTexts[3], !fTexts[4]->Text().IsEmpty());
    if (Window()) {
        // Comes before the content rectangle is read, so that centring uses the fitted size.
        FitWindowToLayout();
        plat::Screen screen;
        LWindowServices* services = LWindowServices::Get();
        if (services && plat::FirstScreen(&screen)) {
            const plat::Rect& v = screen.visibleFrame;
            const CLRect now = services->ContentRect(Window());
            const int32_t w = now.Width(), h = now.Height();
            // Half the spare width is added to the visible area's left edge: x 0, width 1440 and a
            // window 600 wide give 420. Without window services or a screen the window stays where
            // it is.
            const int32_t left = int32_t(v.x) + (int32_t(v.width) - w) / 2;
            const int32_t top = int32_t(v.y) + (int32_t(v.height) - h) / 2;
            SetWindowFrame({left, top, left + w, top + h});
        }
        ShowWindow();
        UpdateNow();
    }
    // Taken after drawing, so the time spent on it does not count towards HoldFor, and set even
    // without a window.
    fStart = gClock->nowMs(gClock->context);
}

void CStartupWin::HoldFor(uint32_t seconds) {
    // Unsigned subtraction stays right when the millisecond counter wraps: start 4294967000 and
    // now 704 give 1000. HoldFor(2) then sleeps another 1000 ms, while HoldFor(1) returns at once.
    const uint32_t held = gClock->nowMs(gClock->context) - fStart;
    const uint64_t wanted = uint64_t(seconds) * 1000;
    if (held < wanted) gClock->sleepMs(gClock->context, uint32_t(wanted - held));
}

// About box.

LFrameSpec CAboutDialog::DefaultSpec() {
    return LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(0)));
}

std::string CAboutDialog::BundleVersion() {
    return plat::BundleInfoValue(plat::MainBundlePath(), plat::kBundleVersionKey);
}

CAboutDialog::CAboutDialog(LHandler* upper, const LFrameSpec& spec, const LString& linkTarget,
                           const std::string& version)
    : LModalDialog(upper, nullptr, spec), fTarget(linkTarget) {
    PLAT_DCHECK_MAIN_THREAD();
    // Children in layout order: 1 OK, 2 link, 3 main text, 4 image, 5 version, 6 note.
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    // The order of creation matches the parts of the layout, so a new pane cannot simply be put in
    // between.
    fOk = new LStdButton(this, LStdCtlSpec());
    fLink = new LStdButton(this, LStdCtlSpec());
    fText = new LTextPane(this, LTextBox::kWrapped);
    fImage = new LImagePane(this);
    fVersion = new LTextPane(this, 0);
    fNote = new LTextPane(this, LTextBox::kWrapped);
    SetWindowTitle(strings.GetString(0));
    fOk->SetTitle(strings.GetString(1));
    fLink->SetTitle(strings.GetString(2));
    (void)fText->SetTextStyle(LTextStyleH(LTextStyleData::kSmallSystem));
    (void)fText->SetText(strings.GetString(3));
    fImage->SetImage(LImageH(new LRsrcImage(SRsrcRequest("APP"))));
    const LString note = strings.GetString(6);
    (void)fNote->SetTextStyle(LTextStyleH(LTextStyleData::kSystem, 0, 0, 0, 200));
    (void)fNote->SetText(note);
    ::Show(fNote, !note.IsEmpty());
    // Must run before the link button's visibility is decided, since string 4 may supply the
    // target.
    if (fTarget.IsEmpty()) fTarget = strings.GetString(4);
    ::Show(fLink, !fTarget.IsEmpty());
    (void)fVersion->SetTextStyle(LTextStyleH(LTextStyleData::kSmallSystem));
    if (!version.empty()) {
        const LString prefix = strings.GetString(5);
        // Built with explicit lengths, so the prefix and version are joined without relying on a
        // terminator.
        std::string text(prefix.CStr(), prefix.Length());
        text += version;
        (void)fVersion->SetText(LString(text.data(), uint32_t(text.size())));
    }
    ::Show(fVersion, !version.empty());
    SetDefaultButton(fOk);
    // OK holds both roles, so confirming and cancelling end the box the same way.
    SetCancelButton(fOk);
    LayOut(this, kName);
}

LMessage CAboutDialog::Handle(const LMessage& msg) {
    if (msg.Is(LStdCtl_Selected) && msg.sender == fLink) {
        // The link is handled here and returns early, which leaves the box open; other messages,
        // OK's included, go to LModalDialog.
        if (!fTarget.IsEmpty()) (void)plat::OpenURL(std::string(fTarget.CStr(), fTarget.Length()));
        return LMessage();
    }
    return LModalDialog::Handle(msg);
}

void CAboutDialog::Run(LHandler* root) {
    // The empty target makes the constructor fall back to string 4. The box lives on the stack, so
    // it is gone once Run returns.
    CAboutDialog box(root, DefaultSpec(), LString(), BundleVersion());
    box.FitWindowToLayout();
    (void)box.RunUntilResult();
    box.HideWindow();
}
