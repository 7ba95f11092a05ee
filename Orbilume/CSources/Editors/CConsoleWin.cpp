/*
 * Builds a document's console window and adapts it to IConsoleWin: a mixer frame stacked with a
 * second divider that holds the scene frame and the output preview. Control messages climb the
 * handler chain to a frame's Handle, which writes records through setters; observers on the
 * document and the prefs then carry stored values back to the controls. The chain scroll bar and
 * the channel list never call each other about scrolling but share prefs fields 11 to 13. The
 * preview polls the engine on a timer and asks for a capture when there is something new to show.
 * Install has to run before a console is built, because the constructor takes its channel list
 * from the registered factory.
 */
#include "Orbilume/CSources/Editors/CConsoleWin.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/COpenGLView.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/CPaneDivider.h"
#include "Lib3/LSources/CoreUI/CStateButton.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LListPane.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LRsrcImage.h"
#include "Lib3/LSources/CoreUI/LScrollBar.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LTextStyle.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowPlacer.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Editors/CChannelEngine.h"
#include "Orbilume/CSources/Editors/CChannelList.h"
#include "Orbilume/CSources/Editors/CSceneList.h"
#include "Orbilume/CSources/Editors/CSeqListWin.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/TimecodeUI/CTimecodeEdit.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;
using P = CAppPrefs;

constexpr uint32_t kTimeCode = 100;
// The latest time the time, range and delay fields take, 23:59:59.99 as for scene times.
constexpr int64_t kMaxMs = 86399990;
constexpr int32_t kConsoleKind = 9;
constexpr const char* kMenuBarName = "APPW";
// Indexed by the transport's button number, the same index that TransportButton returns and
// ButtonOf maps, so the order here must match both.
constexpr const char* kButtonImages[] = {"CAPTBTN", "PLAYOFBTN", "STOPBTN", "ZEROBTN"};

// Null until Install registers a maker. A console built before that has no channel list, which is
// why users of fChannels test it for null.
CConsoleWin::ChannelListFactory gChannelListFactory = nullptr;

LImageH Image(const char* name) {
    return LImageH(new LRsrcImage(SRsrcRequest(name)));
}

// A layout that fails to load is skipped without an error, and the frame's construction goes on.
void LayOut(LFrame* frame, const char* name) {
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(name), layout)) frame->SetLayout(layout, LFrame::kDescriptionMode);
}

// Model seconds as a field's milliseconds, truncated.
int64_t Ms(float seconds) {
    // Converting NaN or an infinity to an integer is undefined, so such a time shows as 0.
    // Otherwise the fraction is dropped toward zero: 1.2345 s gives 1234 and -1.2345 s gives
    // -1234.
    if (!std::isfinite(seconds)) return 0;
    return static_cast<int64_t>(double(seconds) * 1000.0);
}

// Compares the pane's own shown flag, not that of its owners, and changes state only on a real
// difference, so repeated calls cause no extra state changes.
void ShowPane(LPane* pane, bool on) {
    if (((pane->State() & LPane::kShown) != 0) != on) pane->ChangeState(on ? LPane::kShow : LPane::kHide);
}

// Gives the prefs as the record holder whose Observers() the frames connect to; callers test the
// result for null.
CRecordHolder* PrefsHolder() {
    return CAppPrefs::Get();
}

// The console's mix frame: publishes the channel cells' header height ("hh") to its layout, which
// starts the chain bar where the chains start.
class CMixFrame : public LFrame {
public:
    CMixFrame(LHandler* upper, LPane* owner) : LFrame(upper, owner) {}
    void SetChannels(CChannelList* channels) { fChannels = channels; }
    // The header height is asked for on each description pass rather than stored, so calling
    // UpdateLayout on this frame is enough after the height changes. Without channels the variable
    // stays undefined.
    void DescriptionPrefer(LDrawContext& ctx, LLayoutDesc& desc) override {
        LFrame::DescriptionPrefer(ctx, desc);
        if (fChannels) desc.DefineVariable(LString("hh"), fChannels->HeaderHeight());
    }

private:
    // Set after construction, because the channel list is built inside this frame and cannot exist
    // before it.
    CChannelList* fChannels = nullptr;
};

}  // namespace

// ---- timecode control frame

CTimecodeCtlFrame::CTimecodeCtlFrame(LHandler* upper, LPane* owner) : LFrame(upper, owner) {
    // Panes in layout order: 1 time, 2 sync, 3 delay label, 4 delay, 5 loop label, 6 loop, 7 from, 8 to.
    fTime = new CTimecodeEdit(this, kTimeCode, false);
    fTime->SetTextStyle(LTextStyleH(3, 0, 0, 0, 150));
    LStdCtlSpec small;
    small.style = LTextStyleH(2);
    fSync = new LPopupList(this, small);
    fDelayLabel = new LTextPane(this, 0);
    fDelay = new CTimecodeEdit(this, kTimeCode, true);
    fLoopLabel = new LTextPane(this, 0);
    fLoop = new LPopupList(this, LStdCtlSpec());
    fFrom = new CTimecodeEdit(this, kTimeCode, false);
    fTo = new CTimecodeEdit(this, kTimeCode, false);
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    // Item order is part of the stored data: the scene frame writes a pop-up's value straight into
    // a record byte and reads it back the same way. String 6 is sync value 0, the one
    // UpdateVisibility takes as internal, and strings 3 to 5 are loop values 0 to 2.
    for (uint32_t i = 6; i <= 10; ++i) fSync->AddItem(strings.GetString(i));
    for (uint32_t i = 3; i <= 5; ++i) fLoop->AddItem(strings.GetString(i));
    (void)fDelayLabel->SetText(strings.GetString(1));
    (void)fLoopLabel->SetText(strings.GetString(2));
    LayOut(this, kName);
    UpdateVisibility();
}

// Loop and range controls show for sync value 0, the delay for every other value, never both sets.
// Only shown flags change here; the pop-up handler and the prefs observer call UpdateLayout
// afterwards to close the gaps.
void CTimecodeCtlFrame::UpdateVisibility() {
    const bool internal = fSync->GetValue() == 0;
    for (LPane* pane : {static_cast<LPane*>(fLoop), static_cast<LPane*>(fLoopLabel),
                        static_cast<LPane*>(fFrom), static_cast<LPane*>(fTo)})
        ShowPane(pane, internal);
    ShowPane(fDelay, !internal);
    ShowPane(fDelayLabel, !internal);
}

LMessage CTimecodeCtlFrame::Handle(const LMessage& msg) {
    // The empty reply ends the message here, so the scene frame hears only the CNumVol_Fix that
    // commits a value.
    if (msg.Is(CNumVol_Move)) return LMessage();  // nothing changes while a knob is dragged
    // There is no return in this branch: the message must still reach the scene frame, which
    // stores the choice in the document's prefs.
    if (msg.Is(LPopupList_Changed) && msg.sender == fSync) {
        UpdateVisibility();
        UpdateLayout();
    }
    return LFrame::Handle(msg);
}

// ---- transport

CSeqCtlFrame::CSeqCtlFrame(LHandler* upper, LPane* owner) : LFrame(upper, owner) {
    // Panes in layout order: 1-4 capture, play, stop, zero; 5 the timecode frame; 6 the check box.
    for (uint32_t i = 0; i < kButtonCount; ++i) {
        fButtons[i] = new CStateButton(this, LStdCtlSpec());
        fButtons[i]->SetImage(Image(kButtonImages[i]));
    }
    // Its handler is the transport's own upper, although its pane sits inside the transport. Time
    // and pop-up messages therefore go straight to the scene frame.
    fTimecode = new CTimecodeCtlFrame(upper, this);
    LStdCtlSpec small;
    small.style = LTextStyleH(2);
    fRipple = new LStdCheck(this, small);
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    fRipple->SetTitle(strings.GetString(0));
    LayOut(this, kName);
}

// ---- scene frame

CSceneFrame::CSceneFrame(LHandler* upper, LPane* owner, CDocModelHolder* doc, CRecord* docPrefs)
    : LFrame(upper, owner), fDoc(doc), fPrefs(docPrefs) {
    SetBackground(LColor::System(1));
    fTransport = new CSeqCtlFrame(this, this);
    fNavi = new LListNavi(this, LListNavi::kVerticalBar, 1);
    fList = new CSceneList(fNavi, doc);
    fNavi->SetListPane(fList);
    LayOut(this, kName);
    if (fDoc) fDocObserver = LCallbackConnection(fDoc->Observers(), this, &CSceneFrame::ObserveDoc);
    if (CRecordHolder* prefs = PrefsHolder())
        fPrefsObserver = LCallbackConnection(prefs->Observers(), this, &CSceneFrame::ObservePrefs);
    // Observers report changes only, so values already in the records have to be read once here.
    UpdateAll();
}

CSceneFrame::~CSceneFrame() {
    // Both callbacks work on this object's controls, so neither may run once teardown has begun.
    fDocObserver.Disconnect();
    fPrefsObserver.Disconnect();
}

// Each source is optional: without a scene record, document prefs or app prefs, the controls that
// depend on it keep their present values.
void CSceneFrame::UpdateAll() {
    const CRecord* scns = fDoc ? fDoc->Scenes().Get() : nullptr;
    CTimecodeCtlFrame* tc = fTransport->Timecode();
    if (scns) {
        tc->FromField()->SetCount(Ms(scns->GetFloat(T::kScnsFrom)), 1000);
        tc->ToField()->SetCount(Ms(scns->GetFloat(T::kScnsTo)), 1000);
        tc->DelayField()->SetCount(Ms(scns->GetFloat(T::kScnsOffset)), 1000);
        tc->LoopPopup()->SetValue(scns->GetByte(T::kScnsLoop));
        tc->TimeDisplay()->SetCount(Ms(scns->GetFloat(T::kScnsCurTime)), 1000);
    }
    if (fPrefs) tc->SyncPopup()->SetValue(fPrefs->GetByte(P::kDocSyncSource));
    const CAppPrefs* prefs = CAppPrefs::Get();
    if (prefs && prefs->Root())
        fTransport->RippleCheck()->SetValue(prefs->Root()->GetBool(P::kPrefRippleTimes) ? 1 : 0);
    // Reads the sync pop-up, so it has to follow the SetValue above.
    tc->UpdateVisibility();
    UpdateTransportState();
    UpdateTimeMode();
}

void CSceneFrame::UpdateTransportState() {
    const CRecord* scns = fDoc ? fDoc->Scenes().Get() : nullptr;
    const uint8_t state = scns ? scns->GetByte(T::kScnsTransport) : 0;
    CStateButton* play = fTransport->Button(CSeqCtlFrame::kPlay);
    // States 1 and 2 both hold the button down, but only 2 shows the "on" image. With no scene
    // record the state counts as 0 and the button is up.
    play->SetPushed(state == 1 || state == 2);
    const char* image = state == 2 ? "PLAYONBTN" : "PLAYOFBTN";
    // The image is loaded only when it differs. Going from state 0 to 1 just pushes the button,
    // while 1 to 2 also swaps the image.
    if (image == fPlayImage) return;
    fPlayImage = image;
    play->SetImage(Image(image));
}

void CSceneFrame::UpdateTimeMode() {
    const CRecord* scns = fDoc ? fDoc->Scenes().Get() : nullptr;
    const bool on = scns && scns->GetBool(T::kScnsTimeLine);
    // The transport's shown flag doubles as the remembered mode, so an unchanged mode costs no
    // layout pass.
    if (((fTransport->State() & kShown) != 0) == on) return;
    ShowPane(fTransport, on);
    // Showing or hiding the transport changes the room this frame needs, so the upper handler is
    // told before the frame arranges its own panes.
    if (Upper()) Dispatch(LMessage(LPane_Pref, this, Upper()));
    UpdateLayout();
}

LMessage CSceneFrame::Handle(const LMessage& msg) {
    if (!fTransport || !fList) return LFrame::Handle(msg);  // still building
    CTimecodeCtlFrame* tc = fTransport->Timecode();
    CRecordRef scns = fDoc ? fDoc->Scenes() : CRecordRef();
    if (msg.Is(CNumVol_Fix) && scns) {
        // The all-ones value means the sender is none of the three fields. The message then falls
        // through to the end and on up, which is how a time typed into the main display gets past
        // this frame.
        const uint32_t field = msg.sender == tc->FromField()    ? T::kScnsFrom
                               : msg.sender == tc->ToField()    ? T::kScnsTo
                               : msg.sender == tc->DelayField() ? T::kScnsOffset
                                                                : 0xFFFFFFFFu;
        if (field != 0xFFFFFFFFu) {
            auto* edit = static_cast<CTimecodeEdit*>(msg.sender);
            // As typed: a time past the day clamps to its end instead of wrapping into it.
            const int64_t typed = edit->GetTypedCount(1000);
            // The delay may be negative, so its range is -86399990 to 86399990 ms; the other two
            // start at 0. A typed 25:00:00 is 90000000 ms and becomes 86399990, stored as seconds.
            const int64_t ms = std::clamp<int64_t>(typed, edit->IsSigned() ? -kMaxMs : 0, kMaxMs);
            // The name must stay in scope until the setter has run, so that the undo step it
            // records carries this title.
            CRecordUndo::Named name(field == T::kScnsOffset ? "Delay Change" : "Time Range Change");
            (void)scns.SetFloat(this, field, static_cast<float>(double(ms) / 1000.0));
            // A clamped time that equals the stored one changes nothing the field would hear of.
            if (ms != typed) edit->SetCount(Ms(scns->GetFloat(field)), 1000);
            return LMessage();
        }
    }
    if (msg.Is(LPopupList_Changed) && msg.sender == tc->SyncPopup()) {
        // Prefs are written with no editing handler and no undo name, unlike the scene edits. A
        // negative pop-up value becomes 0 first, since -1 cast to a byte would be stored as 255.
        if (fPrefs)
            (void)CRecordRef(&fPrefs).SetByte(nullptr, P::kDocSyncSource,
                                              static_cast<uint8_t>(std::max(0, tc->SyncPopup()->GetValue())));
        return LMessage();
    }
    if (msg.Is(LPopupList_Changed) && msg.sender == tc->LoopPopup() && scns) {
        CRecordUndo::Named name("At the End Change");
        (void)scns.SetByte(this, T::kScnsLoop,
                           static_cast<uint8_t>(std::max(0, tc->LoopPopup()->GetValue())));
        return LMessage();
    }
    if (msg.Is(LStdCheck_Change) && msg.sender == fTransport->RippleCheck()) {
        CAppPrefs* prefs = CAppPrefs::Get();
        if (prefs && prefs->Root())
            (void)prefs->RootRef().SetByte(nullptr, P::kPrefRippleTimes,
                                           fTransport->RippleCheck()->GetValue() ? 1 : 0);
        return LMessage();
    }
    // Transport clicks go on up to the document.
    return LFrame::Handle(msg);
}

void CSceneFrame::ObserveDoc(void* context, const SRecordEvent* event) {
    static_cast<CSceneFrame*>(context)->OnDocChange(*event);
}

void CSceneFrame::ObservePrefs(void* context, const SRecordEvent* event) {
    static_cast<CSceneFrame*>(context)->OnPrefsChange(*event);
}

void CSceneFrame::OnDocChange(const SRecordEvent& event) {
    // fDoc needs no null test, because the observer is connected only when there is a document.
    const CRecord* scns = fDoc->Scenes().Get();
    // The same observer list can report other records and other kinds of event; only a value
    // change of the current scene record has a field to show here.
    if (!scns || event.record.Get() != scns || event.kind != SRecordEvent::kValueChanged) return;
    CTimecodeCtlFrame* tc = fTransport->Timecode();
    switch (event.field) {
        case T::kScnsFrom:
            tc->FromField()->SetCount(Ms(scns->GetFloat(T::kScnsFrom)), 1000);
            break;
        case T::kScnsTo:
            tc->ToField()->SetCount(Ms(scns->GetFloat(T::kScnsTo)), 1000);
            break;
        case T::kScnsOffset:
            tc->DelayField()->SetCount(Ms(scns->GetFloat(T::kScnsOffset)), 1000);
            break;
        case T::kScnsLoop:
            tc->LoopPopup()->SetValue(scns->GetByte(T::kScnsLoop));
            break;
        case T::kScnsTimeLine:
            UpdateTimeMode();
            break;
        case T::kScnsCurTime:
            tc->TimeDisplay()->SetCount(Ms(scns->GetFloat(T::kScnsCurTime)), 1000);
            break;
        case T::kScnsTransport:
            UpdateTransportState();
            break;
        default:
            break;
    }
}

void CSceneFrame::OnPrefsChange(const SRecordEvent& event) {
    if (event.kind != SRecordEvent::kValueChanged) return;
    const CRecord* record = event.record.Get();
    // The document's prefs and the app's root prefs arrive through one observer, so the record's
    // identity decides. Testing record first keeps an event without a record from matching a null
    // fPrefs.
    if (record && record == fPrefs && event.field == P::kDocSyncSource) {
        fTransport->Timecode()->SyncPopup()->SetValue(fPrefs->GetByte(P::kDocSyncSource));
        fTransport->Timecode()->UpdateVisibility();
        fTransport->Timecode()->UpdateLayout();
        return;
    }
    const CAppPrefs* prefs = CAppPrefs::Get();
    if (prefs && record && record == prefs->Root() && event.field == P::kPrefRippleTimes)
        fTransport->RippleCheck()->SetValue(record->GetBool(P::kPrefRippleTimes) ? 1 : 0);
}

// ---- output preview

COutputPreview::COutputPreview(LHandler* upper, LPane* owner, CMixEngine* engine, LFrame* window,
                               const COpenGLContext_Cca* partner)
    : LFrame(upper, owner), fEngine(engine) {
    // Without a native window or an engine there is no context and so no view; the methods below
    // test for that and the preview stays blank. A given partner takes the place of the option
    // list.
    if (window && window->Window() && fEngine) {
        plat::Window* native = window->Window()->NativeWindow();
        const SOpenGLOp op{0, 0, 0};
        fContext = partner ? std::make_unique<COpenGLContext_Cca>(native, *partner)
                           : std::make_unique<COpenGLContext_Cca>(native, &op);
    }
    fView = fContext ? new COpenGLView(this, fContext.get()) : nullptr;
}

COutputPreview::~COutputPreview() {
    PLAT_DCHECK_MAIN_THREAD();
    fTimer.Stop();
    // The render thread draws captures into the context: no output and no pending capture may
    // outlive it. Disconnecting waits for the frame in progress.
    if (fEngine) {
        // Called on both sides of Disconnect: the first call drops captures that are waiting, the
        // second covers the time until the frame in progress has finished.
        fEngine->CancelCaptures(fContext.get());
        fOutput.Disconnect();
        fEngine->CancelCaptures(fContext.get());
    }
    fActive = false;
    // The view was built on the context's raw pointer, so it has to go before the context is
    // reset.
    delete fView;
    fView = nullptr;
    fContext.reset();
}

// Nothing to do per frame: the timer compares DrawnFrames instead, which limits captures to the
// timer's pace however fast the engine draws.
void COutputPreview::FrameDrawn(CMixEngine& /*engine*/, COpenGLContext_Cca& /*draw*/) {}

// Clearing fEngine keeps later calls away from it: UpdateActive can no longer switch on, and the
// destructor skips its cancel and disconnect.
void COutputPreview::EngineEnded(CMixEngine& /*engine*/) {
    fTimer.Stop();
    fOutput.Disconnect();
    fActive = false;
    fEngine = nullptr;
}

void COutputPreview::UpdateActive() {
    // Both bits are needed, the pane's own and its owners'. A plain nonzero test would pass with
    // just one of them set.
    const bool visible = (State() & (kShown | kChainShown)) == (kShown | kChainShown);
    const bool want = visible && !Bounds().IsEmpty() && fEngine;
    // Makes repeated calls harmless, so every show, hide and resize may call this without
    // connecting the output twice.
    if (want == fActive) return;
    fActive = want;
    if (want) {
        fOutput = fEngine->ConnectOutput(*this, Need::kMixReadBack);
        fTimer.StartRepeat(kPeriodMs);
        Refit();
        // Shown again: black at once, not what the surface held until the first capture.
        ClearAndPresent();
    } else {
        fTimer.Stop();
        fOutput.Disconnect();
        // fEngine cannot be null here: this branch runs only when the preview was active, and
        // EngineEnded clears fActive together with fEngine.
        fEngine->CancelCaptures(fContext.get());
    }
}

void COutputPreview::ClearAndPresent() {
    ++fClears;
    // Set before the context test, so the next timer expiry asks for a capture even if the engine
    // has drawn nothing since.
    fStale = true;
    if (!fContext || !fContext->valid()) return;
    // Makes the context current for the GL calls below and for the rest of the function.
    COpenGLScope_Cca scope(*fContext);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    fContext->Swap();
}

void COutputPreview::Refit() {
    if (!fView) return;
    // The largest rectangle of the output's shape centred in the pane (the view's bounds are in the
    // pane's own coordinates).
    const CLRect pane{0, 0, Bounds().Width(), Bounds().Height()};
    CLRect fit = pane;
    uint32_t w = 0, h = 0;
    if (fEngine) fEngine->OutputSize(w, h);
    // A zero size leaves the view filling the pane, and a size above the int32 maximum would turn
    // negative in the cast. A 1920 by 1080 output in a 400 by 400 pane comes out as 400 by 225.
    if (w > 0 && h > 0 && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF) {
        fit = CLRect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        fit.MaxFit(pane);
    }
    // A view of a new size needs a new picture even while the engine is idle and its frame count
    // stands still.
    if (!(fView->Bounds() == fit)) fStale = true;
    fView->SetBounds(fit);
}

void COutputPreview::StateChanged(uint32_t op) {
    LFrame::StateChanged(op);
    // The chain pair reports a change in an owner's visibility, the other pair in the pane's own;
    // UpdateActive depends on both.
    if (op == kShow || op == kHide || op == kChainShow || op == kChainHide) UpdateActive();
}

void COutputPreview::BoundsChanged(const CLRect& old) {
    LFrame::BoundsChanged(old);
    // Growing from or shrinking to empty bounds switches the output on or off. Refit still has to
    // follow, since most resizes leave that state alone and UpdateActive then returns early.
    UpdateActive();
    Refit();
}

// Asks for no width of its own; Refit places the picture in whatever bounds arrive.
int32_t COutputPreview::PreferredWidth(LDrawContext&, int32_t) {
    return 0;
}

LMessage COutputPreview::Handle(const LMessage& msg) {
    if (msg.Is(LTimer_Expire) && msg.sender == &fTimer) {
        if (fActive && fEngine) {
            const uint32_t drawn = fEngine->DrawnFrames();
            // Any difference counts, so a wrapped frame counter does no harm. With 40 captured, a
            // count of 40 asks for nothing unless the view is stale, and 41 or 43 asks for one
            // capture.
            if (fStale || drawn != fCapturedFrames) {
                fStale = false;
                fCapturedFrames = drawn;
                ++fRequests;
                fEngine->RequestMixCapture(fContext.get());
            }
        }
        return LMessage();
    }
    if (msg.Is(COpenGLView_Update)) {
        fStale = true;  // exposed: the surface lost what it showed
        return LMessage();
    }
    return LFrame::Handle(msg);
}

// ---- console

void CConsoleWin::SetChannelListFactory(ChannelListFactory factory) {
    // Takes effect for consoles built afterwards; an open one keeps the list it has.
    gChannelListFactory = factory;
}

LFrameSpec CConsoleWin::DefaultSpec() {
    auto* menus = new LOwningMenuBar(nullptr, SRsrcRequest(kMenuBarName));
    return LFrameSpec(LFrameSpec::kDocument,
                      CMacWindowKindH(new CMacWinKind(kConsoleKind, CMacWinKind::kOwnerPlaces)), menus);
}

CConsoleWin::CConsoleWin(const SDocWindowArgs& args, const LFrameSpec& spec)
    : LFrame(args.upper, nullptr, spec), fDoc(args.model), fPrefs(args.docPrefs), fEngine(args.engine) {
    PLAT_DCHECK_MAIN_THREAD();
    SetBackground(LColor::System(1));
    fOuter = new CPaneDivider(this, this);
    fOuter->SetOrientation(CPaneDivider::kStacked);
    auto* mix = new CMixFrame(this, fOuter);
    fMix = mix;
    // Panes of the mix frame: 1 the chain bar, 2 the channel list's scroll frame.
    fChainBar = new LScrollBar(fMix, LStdCtlSpec(), true, true);
    if (gChannelListFactory) {
        fChannelNavi = new LListNavi(fMix, LListNavi::kHorizontalBar, 1);
        fChannels = gChannelListFactory(fChannelNavi, this, args);
        if (fChannels) fChannelNavi->SetListPane(fChannels);
    }
    // Must come before LayOut, whose layout reads the header height through this pointer.
    mix->SetChannels(fChannels);
    LayOut(fMix, kMixFrame);
    fInner = new CPaneDivider(this, fOuter);
    fScenes = new CSceneFrame(this, fInner, fDoc, fPrefs);
    // The channels' previews and this one share one GL context: a fresh start shows this one closed.
    fPreview =
        new COutputPreview(this, fInner, fEngine, this, fChannels ? fChannels->PreviewContext() : nullptr);
    LayOut(this, kName);
    if (CRecordHolder* prefs = PrefsHolder())
        fPrefsObserver = LCallbackConnection(prefs->Observers(), this, &CConsoleWin::ObservePrefs);
    // Takes up the scroll state already in the prefs, as the observer reports later changes only.
    UpdateChainBar();
    if (!Window()) return;
    // The window gets its final size first, because the centring below uses it: a frame 1000 wide
    // on a screen from 0 to 1440 starts at x = 220.
    FitWindowToLayout();
    CLRect screen;
    if (ScreenBounds(1, true, &screen) && !screen.IsEmpty()) {
        const CLRect frame = GetWindowFrame();
        const int32_t x = screen.left + (screen.Width() - frame.Width()) / 2;
        const int32_t y = screen.top + (screen.Height() - frame.Height()) / 2;
        SetWindowFrame({x, y, x + frame.Width(), y + frame.Height()});
    }
}

CConsoleWin::~CConsoleWin() {
    PLAT_DCHECK_MAIN_THREAD();
    // The callback uses fPreview and fMix, so it is cut off before either goes.
    fPrefsObserver.Disconnect();
    // The preview's context goes before the window it draws on.
    delete fPreview;
    fPreview = nullptr;
}

float CConsoleWin::Divider(uint32_t index) const {
    CPaneDivider* d = index == 0 ? fOuter : index == 1 ? fInner : nullptr;
    if (!d) return 0;
    const CLRect band = d->DividerBand(0);
    const CLRect b = d->Bounds();
    const int32_t range = d->Orientation() == CPaneDivider::kStacked ? b.Height() : b.Width();
    // Before the divider has a size there is no position to measure, so a default stands in: half
    // for the outer divider, the far end for the inner. Otherwise a band 600 down in bounds 800
    // high gives 0.75.
    if (band.IsEmpty() || range <= 0) return index == 0 ? 0.5f : 1.0f;
    const int32_t pos = d->Orientation() == CPaneDivider::kStacked ? band.top - b.top : band.left - b.left;
    return std::clamp(float(pos) / float(range), 0.0f, 1.0f);
}

void CConsoleWin::SetDivider(uint32_t index, float fraction) {
    CPaneDivider* d = index == 0 ? fOuter : index == 1 ? fInner : nullptr;
    // clamp would let NaN through and lround has no defined result for it, so such a fraction is
    // refused and the divider stays put.
    if (!d || !std::isfinite(fraction)) return;
    const CLRect b = d->Bounds();
    const int32_t range = d->Orientation() == CPaneDivider::kStacked ? b.Height() : b.Width();
    d->SetDividerPosition(0,
                          static_cast<int32_t>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * float(range))));
}

void CConsoleWin::UpdateChainBar() {
    if (!fPrefs) return;
    const int32_t tallest = fPrefs->GetInt(P::kDocRunTime11);
    const int32_t visible = fPrefs->GetInt(P::kDocRunTime12);
    // The bar can move only by what does not fit. With a tallest chain of 900 and 600 visible the
    // maximum is 300, so a stored offset of 400 drops to 300; chains that fit give 0.
    const int32_t max = std::max(0, tallest - visible);
    const int32_t offset = std::clamp(fPrefs->GetInt(P::kDocRunTime13), 0, max);
    // Written straight into the slot, not through the setter: this method runs from the prefs
    // observer, and a setter would raise another change event from inside it.
    if (offset != fPrefs->GetInt(P::kDocRunTime13)) fPrefs->Slot(P::kDocRunTime13).i32 = offset;
    fChainBar->SetRange(offset, 0, max, std::max(0, visible));
}

LMessage CConsoleWin::Handle(const LMessage& msg) {
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        auto* bar = static_cast<LMenuBar*>(msg.sender);
        bar->EnableCommand("cCtlAssign");
        // The mark is taken from field 10 each time the menus get ready, so the toggle below need
        // not touch the menu item.
        if (LMenuItem* item = bar->FindCommand("cCtlAssign"))
            item->SetMarked(fPrefs && fPrefs->GetBool(P::kDocRunTime10));
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender &&
        static_cast<LMenuItem*>(msg.sender)->GetFirstCommand() == LString("cCtlAssign")) {
        if (fPrefs)
            (void)CRecordRef(&fPrefs).SetByte(nullptr, P::kDocRunTime10,
                                              fPrefs->GetBool(P::kDocRunTime10) ? 0 : 1);
        return LMessage();
    }
    // File > Close closes the show, not only this window (its close box only hides it).
    if (msg.Is(LMenuItem_Selected) && msg.sender &&
        static_cast<LMenuItem*>(msg.sender)->HasCommand("LStdCmd_Close"))
        return LHandler::Handle(msg);  // NOLINT(bugprone-parent-virtual-call): past the frame's own close
    if (msg.Is(LScrollBar_Change) && msg.sender == fChainBar && fPrefs) {
        // Clamped against the fields as they are now, not the range the bar was last given. This
        // write uses the setter, so observers of field 13 hear of the scroll.
        const int32_t max = std::max(0, fPrefs->GetInt(P::kDocRunTime11) - fPrefs->GetInt(P::kDocRunTime12));
        (void)CRecordRef(&fPrefs).SetInt(nullptr, P::kDocRunTime13,
                                         std::clamp(fChainBar->GetValue(), 0, max));
        Invalidate(CRgn(Bounds()), CRgn(Bounds()));
        return LMessage();
    }
    return LFrame::Handle(msg);
}

void CConsoleWin::ObservePrefs(void* context, const SRecordEvent* event) {
    static_cast<CConsoleWin*>(context)->OnPrefsChange(*event);
}

void CConsoleWin::OnPrefsChange(const SRecordEvent& event) {
    if (event.kind != SRecordEvent::kValueChanged) return;
    const CRecord* record = event.record.Get();
    // The channel list measures fields 11 and 12 and can move 13 itself, so the bar is recomputed
    // for any of the three.
    if (record && record == fPrefs && event.field >= P::kDocRunTime11 && event.field <= P::kDocRunTime13) {
        UpdateChainBar();
        return;
    }
    const CAppPrefs* prefs = CAppPrefs::Get();
    // Refit asks the engine for its output size again, so the picture's shape follows.
    if (prefs && record && record == prefs->Root() && event.field == P::kPrefRunTime53 && fPreview)
        fPreview->Refit();
    // The name row changes the cells' header height, where the chain bar starts.
    if (prefs && record && record == prefs->Root() && event.field == P::kPrefShowLayerNames)
        fMix->UpdateLayout();
}

// ---- the document's window

namespace {

// The document's channel list with the engine seam it reads through.
struct SChannelEngineHolder {
    explicit SChannelEngineHolder(CMixEngine* engine) : channelEngine(engine) {}
    CMixChannelEngine channelEngine;
};

// Bases are built in the order listed, so the engine adapter exists before CChannelList receives
// its address, and it is destroyed after the list. As a data member it would be built too late.
class CDocChannelList : private SChannelEngineHolder, public CChannelList {
public:
    CDocChannelList(LPane* owner, const SDocWindowArgs& args)
        : SChannelEngineHolder(args.engine),
          CChannelList(owner, args.upper, args.model, &channelEngine, args.docPrefs) {}
};

// A null result is allowed: the console then runs without channels. The separate handler argument
// is unused because the list takes args.upper as its document.
CChannelList* MakeDocChannelList(LPane* owner, LHandler* /*upper*/, const SDocWindowArgs& args) {
    if (!args.model) return nullptr;
    return new CDocChannelList(owner, args);
}

}  // namespace

CDocConsoleWin::CDocConsoleWin(const SDocWindowArgs& args) {
    fWin = std::make_unique<CConsoleWin>(args);
    // A borrowed pointer that may be null; the list lives in the window that fWin owns.
    fChannels = fWin->ChannelList();
}

CDocConsoleWin::~CDocConsoleWin() = default;

LHandler* CDocConsoleWin::Handler() {
    return fWin.get();
}

void CDocConsoleWin::Show() {
    fWin->ShowWindow();
}

void CDocConsoleWin::Hide() {
    fWin->HideWindow();
}

// False as well when there is no window or no window services.
bool CDocConsoleWin::IsVisible() const {
    LWindowServices* s = LWindowServices::Get();
    return fWin->Window() && s && s->IsVisible(fWin->Window());
}

void CDocConsoleWin::Select() {
    fWin->ShowWindow();
    if (LWindowServices* s = LWindowServices::Get(); s && fWin->Window()) s->MakeKey(fWin->Window());
}

CLRect CDocConsoleWin::Frame() const {
    return fWin->GetWindowFrame();
}

void CDocConsoleWin::SetFrame(const CLRect& frame) {
    fWin->SetWindowOuterFrame(frame);
}

void CDocConsoleWin::SetTitle(const LString& title) {
    fWin->SetWindowTitle(title);
}

int32_t CDocConsoleWin::TransportButton(const LHandler* sender) const {
    CSeqCtlFrame* transport = fWin->Scenes()->Transport();
    // Testing sender first keeps a null sender from matching; anything that is not a transport
    // button gives -1, which ButtonOf turns into kNone.
    for (uint32_t i = 0; i < CSeqCtlFrame::kButtonCount; ++i)
        if (sender && sender == transport->Button(i)) return static_cast<int32_t>(i);
    return -1;
}

IConsoleWin::EButton CDocConsoleWin::ButtonOf(const LHandler* sender) const {
    switch (TransportButton(sender)) {
        case 0:
            return EButton::kNewScene;
        case 1:
            return EButton::kPlay;
        case 2:
            return EButton::kStop;
        case 3:
            return EButton::kToStart;
        default:
            return EButton::kNone;
    }
}

// Returns false and leaves ms untouched for any other sender. For the time display, a typed
// 25:00:00 yields 86399990, and the field is rewritten to match.
bool CDocConsoleWin::TimeFieldMs(const LHandler* sender, int64_t& ms) const {
    CTimecodeEdit* time = fWin->Scenes()->Transport()->Timecode()->TimeDisplay();
    if (!sender || sender != time) return false;
    // As typed: a time past the day clamps to its end instead of wrapping into it.
    const int64_t typed = time->GetTypedCount(1000);
    ms = std::clamp<int64_t>(typed, 0, kMaxMs);
    // The player may stand there already, and the field would hear of no change.
    if (ms != typed) time->SetCount(ms, 1000);
    return true;
}

std::vector<uint32_t> CDocConsoleWin::SelectedScenes() const {
    std::vector<uint32_t> rows;
    const CSceneList* list = fWin->Scenes()->List();
    for (int32_t r = 0; r < list->Rows(); ++r)
        if (list->IsSelected({0, r})) rows.push_back(static_cast<uint32_t>(r));
    return rows;
}

void CDocConsoleWin::SelectSceneRow(uint32_t index) {
    CSceneList* list = fWin->Scenes()->List();
    // An index past the last row is ignored and the present selection stays.
    if (index >= static_cast<uint32_t>(list->Rows())) return;
    const CLPoint cell{0, static_cast<int32_t>(index)};
    list->SelectCell(cell);
    list->RevealCell(cell);
}

std::vector<uint32_t> CDocConsoleWin::SelectedChannels() const {
    std::vector<uint32_t> columns;
    if (!fChannels) return columns;
    // Channels are columns in row 0, whereas scenes are rows in column 0. The result is in
    // ascending order, and empty without a channel list.
    for (int32_t c = 0; c < fChannels->Columns(); ++c)
        if (fChannels->IsSelected({c, 0})) columns.push_back(static_cast<uint32_t>(c));
    return columns;
}

uint32_t CDocConsoleWin::InsertIndex() const {
    return fChannels ? fChannels->GetInsertIndex() : 0;
}

void CDocConsoleWin::SelectChannel(uint32_t index) {
    if (fChannels) fChannels->SelectChannel(index);
}

uint32_t CDocConsoleWin::CurrentUnitId() const {
    return fChannels ? fChannels->FocusedUnit() : 0;
}

bool CDocConsoleWin::CurrentParam(uint32_t& unitId, LString& key) const {
    if (!fChannels) return false;
    // With a channel list, unitId is overwritten even when nothing is focused: it becomes 0 and
    // the result is false. Without a list both outputs keep their values.
    unitId = fChannels->GetFocusedParameter(key);
    return unitId != 0;
}

CSceneList* CDocConsoleWin::SceneList() const {
    return fWin->Scenes()->List();
}

void CDocConsoleWin::SelectAndEditScene(int32_t row) {
    fWin->Scenes()->List()->SelectAndEditRow(row);
}

float CDocConsoleWin::Divider(uint32_t index) const {
    return fWin->Divider(index);
}

void CDocConsoleWin::SetDivider(uint32_t index, float fraction) {
    fWin->SetDivider(index, fraction);
}

std::unique_ptr<IConsoleWin> CDocConsoleWin::Make(const SDocWindowArgs& args) {
    // A console needs a model; without one the caller gets null and no window is built.
    if (!args.model) return nullptr;
    return std::make_unique<CDocConsoleWin>(args);
}

void CDocConsoleWin::Install() {
    // Starts from the current set and replaces two entries, so factories registered for other
    // windows are kept.
    SDocWindowFactories f = DocWindowFactories();
    f.console = &CDocConsoleWin::Make;
    f.sequenceList = &CDocSeqListWin::Make;
    SetDocWindowFactories(&f);
    CConsoleWin::SetChannelListFactory(&MakeDocChannelList);
}
