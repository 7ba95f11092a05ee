/*
 * Builds the reader's panes and stands between them and a CTcReader. Pane and timer messages
 * arrive in Handle and become calls on the reader, which answers through the CTcReaderView methods
 * that set the panes, the window or the timer. The reader is made last, when the panes exist, and
 * destroyed before them. Closing only hides the window, so the reader lives on until the frame
 * itself is deleted.
 */
#include "Orbilume/CSources/SoundUI/CTcReaderWin.h"

#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Orbilume/CSources/SoundUI/CSoundInSel.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr const char* kTcReaderName = "TCRCTLF";
// Indexes into the string list, so their values must follow its order.
enum : uint32_t {
    kTcReaderTitle = 0,
    kThruTitle = 1,
    kGainLabel = 2,
    kTimeLabel = 3,
    kUseTitle = 4,
    kSoundInTitle = 5
};
constexpr uint32_t kLabelTextSize = 2;
constexpr uint32_t kTimeTextSize = 3;
constexpr const char* kCmdClose = "LStdCmd_Close";

}  // namespace

CTcReaderWin::CTcReaderWin(LHandler* upper, LPane* owner, LtcSource* source, LAsyncLoop* mainLoop,
                           const LFrameSpec& spec)
    : LFrame(upper, owner, spec), fMeterTimer(this) {
    PLAT_DCHECK_MAIN_THREAD();
    const LStrListRsrcH strings{SRsrcRequest(kTcReaderName)};
    // Children in layout order: panes 1..8.
    fMeter = new CLevelMeter(this);
    fGainLabel = new LTextPane(this, 0);
    fGain = new CSlider(this, LStdCtlSpec());
    fThru = new LStdCheck(this, LStdCtlSpec());
    fTimeLabel = new LTextPane(this, 0);
    fTime = new LTextPane(this, 0);
    fUse = new CStateButton(this, LStdCtlSpec());
    fSoundIn = new CStateButton(this, LStdCtlSpec());

    // The window's own face, under the labels and the time.
    SetBackground(LColor::System(1));
    SetWindowTitle(strings.GetString(kTcReaderTitle));
    fThru->SetTitle(strings.GetString(kThruTitle));
    fUse->SetTitle(strings.GetString(kUseTitle));
    fSoundIn->SetTitle(strings.GetString(kSoundInTitle));
    fGainLabel->SetTextStyle(LTextStyleH(kLabelTextSize));
    fTimeLabel->SetTextStyle(LTextStyleH(kLabelTextSize));
    fTime->SetTextStyle(LTextStyleH(kTimeTextSize));
    fGainLabel->SetText(strings.GetString(kGainLabel));
    fTimeLabel->SetText(strings.GetString(kTimeLabel));
    fTime->SetText(LString("00:00:00:00"));
    // The range goes in before the value, so that 0 dB is set on a slider that already spans its
    // final limits.
    fGain->SetRange(CTcReader::kGainMin, CTcReader::kGainMax);
    fGain->SetValue(0);
    CTcReader::SetUpMeter(*fMeter);

    // A layout that does not load is skipped and construction goes on, so the reader exists either
    // way.
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kTcReaderName), layout)) SetLayout(layout, kDescriptionMode);
    // Made last because it gets this frame as its view: a call it makes on the view then finds the
    // panes built.
    fReader = std::make_unique<CTcReader>(source, mainLoop, this);
}

// The timer stops first, so that no expiry reaches Handle once fReader is gone.
CTcReaderWin::~CTcReaderWin() {
    fMeterTimer.Stop();
    fReader.reset();  // removes the listener before the panes go
}

// A pane's message counts only when both its kind and its sender match. A handled message is
// answered with an empty one, and what is left over goes to LFrame.
LMessage CTcReaderWin::Handle(const LMessage& msg) {
    if (msg.Is(CSlider_Change) && msg.sender == fGain) {
        fReader->OnGainChanged(fGain->GetValue());
        return LMessage();
    }
    if (msg.Is(LStdCheck_Change) && msg.sender == fThru) {
        fReader->OnThruChanged(fThru->GetValue());
        return LMessage();
    }
    if (msg.Is(LStdCtl_Selected) && msg.sender == fUse) {
        fReader->OnUsePressed();
        return LMessage();
    }
    if (msg.Is(LStdCtl_Selected) && msg.sender == fSoundIn) {
        fReader->OnSoundInputPressed();
        return LMessage();
    }
    if (msg.Is(LTimer_Expire) && msg.sender == &fMeterTimer) {
        fReader->OnMeterTimer();
        return LMessage();
    }
    // Close in the menu hides the window while it exists, as its close box does.
    if (msg.Is(LMenuBar_Ready) && msg.sender && Window())
        static_cast<LMenuBar*>(msg.sender)->EnableCommand(kCmdClose);  // and on up the chain
    // The message kind is tested before the cast, since it is what tells that the sender is a menu
    // item. Without a window, Close is left to the base class.
    if (msg.Is(LMenuItem_Selected) && msg.sender && Window() &&
        static_cast<LMenuItem*>(msg.sender)->HasCommand(kCmdClose)) {
        ShowWindow(false);
        return LMessage();
    }
    // Answered here and not passed to LFrame, so the close box hides the window and leaves the
    // frame and its reader in place.
    if (msg.Is(LFrame_Close) && msg.sender == this) {
        ShowWindow(false);
        return LMessage();
    }
    return LFrame::Handle(msg);
}

void CTcReaderWin::ShowTime(const std::string& text) {
    fTime->SetText(LString(text.c_str()));
}

void CTcReaderWin::SetMeterValue(uint32_t value) {
    fMeter->SetValue(value);
}

// The state is also kept in fUseOn, so IsUseOn answers without asking the button.
void CTcReaderWin::SetUseButton(bool on) {
    fUseOn = on;
    fUse->SetState(on ? 1 : 0);
}

void CTcReaderWin::SetGainSlider(int dB) {
    fGain->SetValue(dB);
}

void CTcReaderWin::SetThruBox(bool checked) {
    fThru->SetValue(checked ? 1 : 0);
}

// fShown records what was last asked for, and IsWindowShown returns that. The base call is
// qualified because this one-argument method hides the name LFrame::ShowWindow.
void CTcReaderWin::ShowWindow(bool shown) {
    fShown = shown;
    if (shown) {
        LFrame::ShowWindow();
    } else {
        HideWindow();
    }
}

// The frame is remembered even when there is no window to move, so WindowFrame can still return
// it. With a window, WindowFrame reads the real rectangle, which may differ from fFrame.
void CTcReaderWin::PlaceWindow(const CLRect& frame) {
    fFrame = frame;
    if (Window()) SetWindowFrame(frame);
}

CLRect CTcReaderWin::WindowFrame() const {
    return Window() ? GetWindowRect() : fFrame;
}

// Fires once per call: for another tick the reader has to ask again.
void CTcReaderWin::StartMeterTimer(uint32_t ms) {
    fMeterTimer.StartOnce(ms, 0);
}

void CTcReaderWin::StopMeterTimer() {
    fMeterTimer.Stop();
}

bool CTcReaderWin::RunSoundInputDialog(SoundInputSpec& spec) {
    return fDialog ? fDialog(spec) : CSoundInSel::Run(this, spec, fAudio);
}
