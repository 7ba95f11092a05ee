/*
 * Shows a modal message with an icon, OK and perhaps Cancel, in a window sized to its text. Run
 * goes through the whole sequence: it picks the buttons, sets the text, places the panes and the
 * window, then repeats short modal steps until a button answers or the time is up. The layout is
 * computed by scripts that measure the message pane, so the text has to be set before
 * LayoutMessage is called.
 */
#include "Common/ObjC/CSimpleMessageDialog.h"

#include <algorithm>
#include <string>

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LImagePane.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LPaneListLayout.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LRsrcImage.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr const char* kSimpleMessageName = "CSIMPLEMESSAGEDIALOG";
constexpr uint32_t kSimpleMessageWrapWords = 2;
// Where the box opens (content top-left, global), and what it leaves free at the screen's right and
// bottom for its frame.
constexpr int32_t kOrigin = 40;
constexpr int32_t kScreenMargin = 40;

}  // namespace

// The panes are created in the order OK, Cancel, message, icon, and LayoutMessage numbers them 1
// to 4 in that same order. A new pane or a changed member order has to be matched there.
CSimpleMessageDialog::CSimpleMessageDialog(LHandler* upper, LPane* owner, uint32_t windowKind)
    : LModalDialog(upper, owner,
                   LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(int32_t(windowKind))))),
      mOk(new LStdButton(this, LStdCtlSpec{})),
      mCancel(new LStdButton(this, LStdCtlSpec{})),
      mMessage(new LTextPane(this, 0)),
      mIcon(new LImagePane(this)),
      mStrings(SRsrcRequest(kSimpleMessageName)) {
    mMessage->SetWrapMode(kSimpleMessageWrapWords);
    mIcon->SetImage(LImageH(new LRsrcImage(SRsrcRequest("APP"))));
    SetWindowTitle(mStrings.GetString(0));
    mOk->SetTitle(mStrings.GetString(1));
    mCancel->SetTitle(mStrings.GetString(2));
    SetDefaultButton(mOk);
    SetCancelButton(mOk);
}

CSimpleMessageDialog::~CSimpleMessageDialog() = default;

void CSimpleMessageDialog::LayoutMessage() {
    LPanePort port(this);
    LDrawContext ctx(port);
    LPaneListLayout panes(Children(), ctx);
    LLayoutDesc desc(&panes);
    desc.Evaluate("okbtn = 1; cancelbtn = 2; msgtx = 3; icnpn = 4;");
    // With mWrap at 1 this is 0 and the message's full unwrapped width drops out of the script's
    // max; with mWrap at 0 it is 1 and that width counts.
    desc.DefineVariable("nowrap", 1 - int32_t(mWrap));
    // The box stays inside the visible area of the screen it opens on, whatever the text: the text
    // is cut at the box's bottom, and the buttons stay on screen.
    CLRect screen;
    // A rectangle of one unit at the opening position picks the screen by where the window's
    // corner will be, since its size is not known yet.
    const uint32_t display = BestScreen(CLRect{kOrigin, kOrigin, kOrigin + 1, kOrigin + 1});
    const bool bounded = ScreenBounds(display ? display : 1, true, &screen);
    // A screen whose right edge is 1440 gives 1440 - 40 - 40 = 1360. If the screen's bounds can't
    // be had, 1 << 20 stands for no limit.
    desc.DefineVariable("maxcw", bounded ? std::max(screen.right - kOrigin - kScreenMargin, 200) : 1 << 20);
    desc.DefineVariable("maxch", bounded ? std::max(screen.bottom - kOrigin - kScreenMargin, 100) : 1 << 20);
    desc.Evaluate(
        "tw = max(CalcTextBoxW(msgtx), CalcTextW(msgtx, 20), nowrap*wp(msgtx));"
        "tw = min(tw, maxcw - CalcStdIconR(icnpn) - kStdSpc);"
        "cw = CalcStdIconR(icnpn) + max(tw, CalcTwoButtonW(okbtn, cancelbtn)) + kStdSpc;"
        "ch = min(kStdSpc + hp(msgtx, tw) + kGrpSpc + hp(okbtn) + kStdSpc, maxch);"
        "pp(0, 40, 40, 40 + cw, 40 + ch);");
    desc.Evaluate(
        "PlaceTwoButton(okbtn, cancelbtn);PlaceStdIcon(icnpn);PlaceTextBoxLTR(msgtx, GetStdIconR(icnpn), "
        "kStdSpc, "
        "w(0) -  kStdSpc);");
    CLRect message = mMessage->Bounds();
    // When maxch has cut the window's height, the message could reach over the buttons, so its
    // bottom is pulled up to one group space above OK. The max with its own top keeps the height
    // from going negative.
    const int32_t above = mOk->Bounds().top - desc.Evaluate("kGrpSpc");
    if (message.bottom > above) {
        message.bottom = std::max(message.top, above);
        mMessage->SetBounds(message);
    }
    const SLayoutRect& r = desc.LayoutRect();
    SetWindowFrame({r.left, r.top, r.right, r.bottom});
}

void CSimpleMessageDialog::SetMessage(const LString& text) {
    const char* bytes = text.CStr();
    uint32_t cut = 0, lines = 0;
    while (cut < text.Length() && cut < kMaxMessageBytes && lines < kMaxMessageLines)
        if (bytes[cut++] == '\n') ++lines;
    // A text that ends exactly at a limit, such as one whose last byte is its 40th newline, counts
    // as complete and gets no "…".
    if (cut >= text.Length()) {
        (void)mMessage->SetText(text);
        return;
    }
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    // The cut is now at the first byte of a character: with a two-byte character at offsets 3999
    // and 4000, it moved from 4000 back to 3999, so no half character is shown.
    std::string shown(bytes, cut);
    shown += "…";
    (void)mMessage->SetText(LString(shown.c_str()));
}

uint32_t CSimpleMessageDialog::Run(const LString& text, uint32_t timeoutSec, bool showCancel) {
    PLAT_DCHECK_MAIN_THREAD();
    mCancel->ChangeState(showCancel ? LPane::kShow : LPane::kHide);
    // Without a visible Cancel, Escape has to press OK.
    SetCancelButton(showCancel ? mCancel : mOk);
    SetMessage(text);
    LayoutMessage();

    const int64_t start = GetEventTimeMs();
    // Widened before multiplying: in 32 bits, more than 4294967 seconds would overflow.
    const int64_t limit = int64_t(timeoutSec) * 1000;
    for (;;) {
        // Each step is bounded, so the time-out is checked even when no event comes.
        uint32_t step = kStepMs;
        if (timeoutSec >= 1) {
            const int64_t left = std::max<int64_t>(0, limit - (GetEventTimeMs() - start));
            // The last step is shortened to the time left: with a 3 second limit and 2500 ms gone,
            // it is 500 ms and not kStepMs.
            step = uint32_t(std::min<int64_t>(step, left));
        }
        // A result other than 1 or 2 means that no button has answered yet, and the loop goes on.
        // The time-out is checked after the result, so a button pressed during the last step still
        // counts.
        const uint32_t result = LModalDialog::Run(step);
        if (result == 1) return 1;
        if (result == 2) break;
        if (timeoutSec >= 1 && GetEventTimeMs() - start >= limit) return 1;
    }
    return showCancel ? 0 : 1;
}
