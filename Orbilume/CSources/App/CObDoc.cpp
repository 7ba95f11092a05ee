/*
 * Ties one show document to what plays, edits and displays it. The constructor builds the model,
 * the engine, the player, the scene recall and the windows around raw pointers to one another, and
 * the destructor takes them down in the opposite direction. Commands, keys, console controls and
 * OSC messages mostly write into the model's records; the change events come back through
 * OnModelChange, which drives the timer, the player and the recall. mLoading mutes that path while
 * a file is read or the show is emptied, so loading applies the settings itself afterwards.
 */
#include "Orbilume/CSources/App/CObDoc.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "Common/Mac/CRunLoopSignal.h"
#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/CSaveChangesDialog.h"
#include "Common/Stream/CMemStream.h"
#include "Common/Stream/CXmlCheck.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordMultiEdit.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreString/LVariStr.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LStdCtl.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/Mac/CProcessInfo.h"
#include "Lib3/LSources/String/UnicodeDecomp.h"
#include "Orbilume/CSources/App/CInParamNote.h"
#include "Orbilume/CSources/App/DocDialogs.h"
#include "Orbilume/CSources/App/LastFolders.h"
#include "Orbilume/CSources/App/MissingCompositionsText.h"
#include "Orbilume/CSources/App/ShowOutputs.h"
#include "Orbilume/CSources/App/WindowPlace.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/CSchCtl.h"
#include "Orbilume/CSources/Document/CSeqPlayer.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Orbilume/CSources/Engine/CCtlInEngineBinder.h"
#include "Orbilume/CSources/Engine/CCtlInHub.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CSceneCtlIn.h"
#include "Orbilume/CSources/Engine/CSceneRecall.h"
#include "Orbilume/CSources/Engine/CSeqCtlIn.h"
#include "Orbilume/CSources/Engine/CUnit.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Net/CNetAddress.h"
#include "Orbilume/CSources/Osc/COSCSender.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscPattern.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/FileIO.h"
#include "Platform/Foundation/QuitTrace.h"

namespace {

using T = CDocModelTypes;
using P = CAppPrefs;

// A show file larger than this is refused before it is read.
constexpr size_t kMaxShowBytes = size_t{512} << 20;

// One sender for all documents, lent through SetSceneSender and not owned here. While it is null,
// recalled scenes are not announced.
COSCSender* gSceneSender = nullptr;

constexpr uint32_t kOscController = 2;  // "osc" among the scene controllers
constexpr uint16_t kDefaultAnnouncePort = 51001;

// The parameter is a reference to the pointer, so CRecordRef gets the address of the caller's own
// variable and not that of a copy that ends with this call.
CRecordRef Ref(CRecord*& var) {
    return CRecordRef(&var);
}

// Canonically decomposed text; false for broken UTF-8.
bool Decomposed(const char* text, std::string& out) {
    LVariStr<64> buf;
    if (!UnicodeDecomp::DecomposeUtf8(reinterpret_cast<const unsigned char*>(text),
                                      static_cast<uint32_t>(strlen(text)), buf))
        return false;
    out.assign(buf.CStr(), buf.Length());
    return true;
}

// True when the whole text is a base-10 integer whose value equals the argument's float reading.
bool ReadsAsIndex(const OscArg& arg, int64_t& value) {
    const char* text = arg.value.s;
    if (!text || !text[0]) return false;
    // strtoll reports overflow through errno and leaves it alone on success, so it is cleared
    // first. The end test then refuses trailing characters: "12" is read, "12a" and "1.5" are not.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || !end || *end != 0) return false;
    if (static_cast<float>(v) != arg.AsFloat()) return false;
    value = v;
    return true;
}

// Stores the values of a unit's inputs (not those that go straight to the engine) into the scene,
// then of its image-input and filter units.
void StoreUnitValues(CRecord* scene, LHandler* editor, const CRecord* unit, uint32_t depth) {
    // The walk follows image units and filters recursively. Callers start at depth 0, so units
    // down to depth 64 are stored and anything nested deeper is left out.
    if (!unit || depth > 64) return;
    const uint32_t id = unit->GetUInt(T::kUnitId);
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
        const CRecord* input = unit->GetElement(T::kUnitInputs, i);
        if (input && !input->GetByte(T::kInptDirect))
            UDocScenes::SetSceneValue(scene, editor, id, input->GetString(T::kInptKey),
                                      input->GetString(T::kInptValue), false);
    }
    // A second pass, so that a unit's own values are stored before those of its image units. The
    // direct flag is not tested here: the unit behind a direct input is still visited.
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitInputs); ++i) {
        const CRecord* input = unit->GetElement(T::kUnitInputs, i);
        if (input) StoreUnitValues(scene, editor, input->GetSubRecord(T::kInptImage), depth + 1);
    }
    for (uint32_t i = 0; i < unit->ArrayCount(T::kUnitFilters); ++i)
        StoreUnitValues(scene, editor, unit->GetElement(T::kUnitFilters, i), depth + 1);
}

CRecord* Prefs() {
    return CAppPrefs::Get() ? CAppPrefs::Get()->Root() : nullptr;
}

uint8_t PrefByte(uint32_t field) {
    CRecord* prefs = Prefs();
    return prefs ? prefs->GetByte(field) : 0;
}

void TogglePrefByte(uint32_t field) {
    if (!CAppPrefs::Get()) return;
    (void)CAppPrefs::Get()->RootRef().SetByte(nullptr, field, PrefByte(field) ? 0 : 1);
}

std::string PathText(const LFsSpec& spec) {
    return spec.IsEmpty() ? std::string() : std::string(CMacFileU::PathFromLFsSpec(spec).CStr());
}

// Rounds instead of truncating because a float often lies just under the decimal value: 0.29 s is
// held as 0.28999999 and still gives 290 ms.
int32_t RoundMs(float seconds) {
    return static_cast<int32_t>(std::lround(static_cast<double>(seconds) * 1000.0));
}

// NaN and infinity are refused too, so a damaged stored divider leaves the window's own setting in
// place.
bool UsableFraction(float f) {
    return std::isfinite(f) && f >= 0.0f && f <= 1.0f;
}

}  // namespace

CObDoc::CObDoc(LHandler* upper, LAsyncLoop* worker, const TimecodeSourceGroup& sources, CRecord* docPrefs,
               const LFsSpec& spec)
    : LHandler(upper),
      mWorker(worker),
      mStrings(SRsrcRequest("CONSOLEWIN")),
      mDocPrefs(docPrefs),
      mPathHolder(LString("untitled.obm"), &gLastDocFolder),
      mUndo(kUndoBytes),
      mModel(std::make_unique<CDocModelHolder>()) {
    PLAT_DCHECK_MAIN_THREAD();
    // The engine comes before the binder, the recall and the windows, which all receive its raw
    // pointer.
    mEngine = std::make_unique<CMixEngine>(mModel.get(), CAppPrefs::Get());
    // Shipped compositions are stored by their repository identifiers.
    mEngine->SetRepository(CCompoRepository::Global());
    mPlayer = std::make_unique<CSeqPlayer>(mWorker, sources, mModel.get());
    // The binder takes the address of the player's timer, so the player must exist first and must
    // outlive the binder.
    mBinder = std::make_unique<CCtlInEngineBinder>(mEngine.get(), mModel.get(), mWorker, &mPlayer->Timer(),
                                                   CCtlInHub::Global());
    mRecall = std::make_unique<CSceneRecall>(mEngine.get(), mBinder.get());
    mSceneCtlIn = std::make_unique<CSceneCtlIn>(mModel->Scenes(), CCtlInHub::Global());
    mSeqCtlIn = std::make_unique<CSeqCtlIn>(mModel->Scenes(), CCtlInHub::Global());
    // The schedule gets a reference to the record slot inside the preferences, or an empty
    // reference when there are no preferences.
    CRecordRef misc =
        CAppPrefs::Get() ? CRecordRef(&CAppPrefs::Get()->Root()->Slot(P::kPrefMisc).record) : CRecordRef();
    mSchedule = std::make_unique<CSchCtl>(this, mModel.get(), misc);

    const SDocWindowFactories& f = DocWindowFactories();
    // The console pointer in the arguments is null while the console and the outputs are made, and
    // is filled in only for the sequence list, which is made last.
    SDocWindowArgs args{this, mEngine.get(), mModel.get(), mDocPrefs, nullptr, false};
    if (f.console) mConsole = f.console(args);
    mOutputs = std::make_unique<ShowOutputs>(*mEngine, args, [this](const LString& text) {
        if (DocDialogs().showMessage) DocDialogs().showMessage(ConsolePane(), text);
    });
    args.console = mConsole.get();
    if (f.sequenceList) mSeqList = f.sequenceList(args);

    BindPath(spec);
    mModel->SetDocumentPath(spec);
    UpdateTitles();
    // Marks the document as open in its preferences record; the destructor clears the mark.
    if (mDocPrefs) mDocPrefs->Slot(P::kDocOpenNow).u8 = 1;
    // Connected only now because OnModelChange uses the player and the recall without testing them
    // for null.
    mModelObserver = LCallbackConnection(mModel->Observers(), this, &CObDoc::ModelObserver);
    if (CAppPrefs::Get())
        mPrefsObserver = LCallbackConnection(CAppPrefs::Get()->Observers(), this, &CObDoc::PrefsObserver);
    // Takes the number and resets the slot to -1 before selecting, so a scene chosen while
    // SelectScene runs is not wiped. A run that finds -1 does nothing.
    mOscSignal = std::make_unique<CRunLoopSignal>(this, [](void* self) {
        auto* doc = static_cast<CObDoc*>(self);
        const int32_t n = doc->mOscScene;
        doc->mOscScene = -1;
        if (n >= 0) doc->SelectScene(static_cast<uint32_t>(n));
    });
    mOscHub = CCtlInHub::Global();
    if (mOscHub) mOscListener = mOscHub->ConnectOsc(&CObDoc::OscProc, this);
    // Nothing has told the timer about range, offset and end mode yet: the observers react to
    // later changes only.
    ApplyTimerSettings();
}

CObDoc::~CObDoc() {
    PLAT_DCHECK_MAIN_THREAD();
    // Asks the render threads to stop before anything they may use is taken down; the engine
    // itself goes much later.
    StopRendering();
    // The callbacks carry this object as their context, so they are cut off before the members
    // they use disappear.
    mOscListener.Disconnect();
    mOscSignal.reset();
    mPrefsObserver.Disconnect();
    mModelObserver.Disconnect();
    // Reads the frames and dividers from the live windows, so it has to run before they are reset
    // below.
    StoreWindowState();
    if (mDocPrefs) mDocPrefs->Slot(P::kDocOpenNow).u8 = 0;
    plat::QuitTrace::Mark("document-window-state-stored");
    // The windows were given raw engine and model pointers and therefore go before both.
    mSeqList.reset();
    mOutputs.reset();
    plat::QuitTrace::Mark("document-outputs-closed");
    mConsole.reset();
    plat::QuitTrace::Mark("document-console-closed");
    // Users go before what they use: the recall points to the binder and the engine, the binder to
    // the player's timer, and the engine to the model, which goes last.
    mSchedule.reset();
    mSeqCtlIn.reset();
    mSceneCtlIn.reset();
    mRecall.reset();
    mBinder.reset();
    mPlayer.reset();
    plat::QuitTrace::Mark("document-player-stopped");
    mEngine.reset();
    plat::QuitTrace::Mark("document-engine-stopped");
    mModel.reset();
}

void CObDoc::StopRendering() {
    if (mEngine) mEngine->AskRenderThreadsToStop();
}

bool CObDoc::IsDirty() const {
    return mModel->IsModified();
}

LString CObDoc::Title() const {
    return LString((std::string(mPathHolder.DisplayName().CStr()) + " -Orbilume").c_str());
}

void CObDoc::UpdateTitles() {
    const LString title = Title();
    if (mConsole) mConsole->SetTitle(title);
    mOutputs->SetTitle(title);
}

// Keeps the path holder, mPath, the model and the preferences in step; a new path should be set
// through here and not in one of them alone. An empty spec unbinds the document and stores an
// empty path text.
void CObDoc::BindPath(const LFsSpec& spec) {
    mPathHolder.SetPath(spec);
    mPath = spec;
    mModel->SetDocumentPath(spec);
    if (mDocPrefs) mDocPrefs->StringSlot(P::kDocPath) = LString(PathText(spec).c_str());
}

LPane* CObDoc::ConsolePane() const {
    return nullptr;
}

// ---- messages

LMessage CObDoc::Handle(const LMessage& msg) {
    // Undo and redo get the first look at each message. Throughout this class an empty LMessage as
    // the result means that the message was consumed.
    if (mUndo.HandleMessage(msg)) return LMessage();
    if (msg.Is(LMenuBar_Ready)) {
        // The message still goes up after the document has enabled its items, so the handlers
        // above can enable theirs in the same bar.
        MenuReady(msg.sender);
        return LHandler::Handle(msg);
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender) {
        // HandleCommand returns the message itself when no group knew the command, and only then
        // is it passed up. A different message, such as the close request, is returned to the
        // caller as the result.
        LMessage out = HandleCommand(msg);
        if (out.IsEmpty() || !out.Is(LMenuItem_Selected)) return out;
        return LHandler::Handle(msg);
    }
    if (msg.Is(LStdCtl_Selected) && mConsole && msg.sender) {
        // Only a consumed button ends here; any other control falls through to the tests below.
        LMessage out = HandleConsoleButton(msg);
        if (out.IsEmpty()) return out;
    }
    if (msg.Is(CNumVol_Fix) && mConsole && msg.sender) {
        int64_t ms = 0;
        if (mConsole->TimeFieldMs(msg.sender, ms)) {
            // The field holds milliseconds and the player takes seconds: 1500 becomes 1.5.
            mPlayer->LocateTime(static_cast<float>(static_cast<double>(ms) / 1000.0));
            return LMessage();
        }
    }
    if ((msg.Is(CInParamNote_Change) || msg.Is(CInParamNote_Anim)) && msg.sender &&
        HandleParamChange(msg, msg.Is(CInParamNote_Anim)))
        return LMessage();
    if (msg.Is(LKeyboard_Char) && msg.sender && HandleSceneKey(msg)) return LMessage();
    if (mConsole && msg.sender == mConsole->Handler() && msg.Is(LFrame_Close)) {
        // Closing the console just hides it. The object stays, so the Console command can show it
        // again and mConsole remains usable.
        mConsole->Hide();
        mConsoleClosed = true;
        return LMessage();
    }
    // The monitor stands for the document: activating it moves the document to the end of the
    // preferences' list and reports it as front, and closing it asks to close the whole document.
    if (Monitor() && msg.sender == Monitor()->Handler()) {
        if (msg.Is(LFrame_Activate)) {
            if (CAppPrefs::Get() && mDocPrefs) CAppPrefs::Get()->MoveDocumentToEnd(mDocPrefs);
            return LMessage(CObDoc_Front, this, Upper());
        }
        if (msg.Is(LFrame_Close)) {
            // The document does not delete itself; it returns a close message naming the handler
            // above. When the user cancels, the empty message swallows the close and the window
            // stays.
            if (CanClose()) return LMessage(CObDoc_Close, this, Upper());
            return LMessage();
        }
    }
    return LHandler::Handle(msg);
}

void CObDoc::MenuReady(LHandler* sender) {
    if (!sender) return;
    // The cast is unchecked: the sender of LMenuBar_Ready has to be the menu bar.
    auto* bar = static_cast<LMenuBar*>(sender);
    bar->EnableCommand("LStdCmd_Close");
    if (IsDirty()) bar->EnableCommand("LStdCmd_Save");
    bar->EnableCommand("LStdCmd_SaveAs");
    bar->EnableCommand("CAppCmd_CapStill");
    // While a movie is recorded, the settings items are not enabled and the record item takes
    // string 1 as its text, because the same command then stops the recording.
    if (!IsRecording()) {
        bar->EnableCommand("CAppCmd_MvRec");
        bar->EnableCommand("CAppCmd_MvSetn");
        bar->EnableCommand("CAppCmd_MvAuSetn");
        bar->EnableCommand("CAppCmd_MvWAu");
        if (PrefByte(P::kPrefMovieAudio)) bar->CheckCommand("CAppCmd_MvWAu");
    } else {
        bar->EnableCommand("CAppCmd_MvRec", mStrings.GetString(1).CStr());
    }
    bar->EnableCommand("CAppCmd_LoadCompo");
    FillCompositionMenu(bar->FindMenu(LString("ADDCOMPO")));
    bar->EnableCommand("CAppCmd_AddCompo");
    bar->EnableCommand("cFaderZero");
    bar->EnableCommand("cCtlBlend");
    bar->EnableCommand("cCtlScene");
    bar->EnableCommand("cCtlSeq");
    if (mConsole && mConsole->IsUsable()) {
        bar->EnableCommand("cNewScene");
        if (mConsole->HasSceneList()) bar->EnableCommand("cSaveScene");
        if (CanSaveParam()) bar->EnableCommand("cSaveParam");
    }
    CRecord* scns = mModel->Scenes().Get();
    bar->EnableCommand("cScnTimeMode");
    if (scns && scns->GetByte(T::kScnsTimeLine)) bar->CheckCommand("cScnTimeMode");
    bar->EnableCommand("cScnSnapPrm");
    if (scns && scns->GetByte(T::kScnsSnap)) bar->CheckCommand("cScnSnapPrm");
    // Adding to the sequence list needs both that window and an edited scene; a negative index
    // means that none is being edited.
    if (mSeqList && scns && scns->GetInt(T::kScnsEdited) >= 0) bar->EnableCommand("cAddSeq");
    if (mConsole) bar->EnableCommand("CAppCmd_Console");
    if (Monitor() && !Monitor()->IsFullScreen()) bar->EnableCommand("CAppCmd_MonitorSize");
    if (mSeqList) bar->EnableCommand("cSeqsWin");
    bar->EnableCommand("cSchEdWin");
    if (mSchedule->IsRunning()) bar->CheckCommand("cSchEdWin");
}

LMessage CObDoc::HandleCommand(const LMessage& msg) {
    auto* item = static_cast<LMenuItem*>(msg.sender);
    LMessage reply;
    // The groups are asked in turn and the first that knows the command fills in the reply, so a
    // command must belong to one group only. Returning msg itself is the sign for "not ours".
    if (HandleFileCommand(*item, reply) || HandleLayerCommand(*item, reply) ||
        HandleSceneCommand(*item, reply) || HandleWindowCommand(*item, msg, reply))
        return reply;
    return msg;
}

// Closing, saving, stills and movie recording.
bool CObDoc::HandleFileCommand(LMenuItem& item, LMessage& reply) {
    if (item.HasCommand("LStdCmd_Close")) {
        // CanClose may run the save dialogs. A refusal still counts as handled, with an empty
        // reply, so the command does not travel further up.
        if (CanClose()) {
            reply = LMessage(CObDoc_Close, this, Upper());
            return true;
        }
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("LStdCmd_Save")) {
        (void)Save();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("LStdCmd_SaveAs")) {
        (void)SaveAs();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("CAppCmd_CapStill")) {
        (void)CaptureStill();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("CAppCmd_MvRec")) {
        if (IsRecording())
            StopRecording();
        else
            (void)StartRecording();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("CAppCmd_MvSetn") || item.HasCommand("CAppCmd_MvAuSetn")) {
        // Both settings commands share one dialog call; the flag is true for CAppCmd_MvSetn and
        // false for CAppCmd_MvAuSetn.
        mOutputs->Recording().RunSettingsDialog(item.HasCommand("CAppCmd_MvSetn"), this);
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("CAppCmd_MvWAu")) {
        TogglePrefByte(P::kPrefMovieAudio);
        reply = LMessage();
        return true;
    }
    return false;
}

// Adding layers, the faders and their controls.
bool CObDoc::HandleLayerCommand(LMenuItem& item, LMessage& reply) {
    if (item.HasCommand("CAppCmd_LoadCompo")) {
        LFsSpec chosen;
        // The remembered folder changes only after a file was really chosen, so a cancelled dialog
        // keeps the former one.
        if (AskCompoPath(gLastCompoFolder, chosen)) {
            gLastCompoFolder = chosen;
            CRecordUndo::Named name("Add Layer");
            AddLayer(UDocUnits::AddMediaLayer(*mModel, this, InsertIndex(), chosen));
        }
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("CAppCmd_AddCompo")) {
        const CCompoRepository* repository = CCompoRepository::Global();
        // The menu row is mapped back to a composition through its visible text. Text the
        // repository does not know gives an empty identifier, and no layer is added.
        const LString id = repository ? repository->LookupEntry(item.Text()) : LString();
        CRecordUndo::Named name("Add Layer");
        if (!id.IsEmpty()) AddLayer(UDocUnits::AddCompositionLayer(mModel->Mix(), this, InsertIndex(), id));
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cFaderZero")) {
        FadersToZero();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cCtlBlend")) {
        const auto blend = CtlDialogs().blend;
        // The layers get their control numbers again only when the dialog reports true.
        if (blend && blend(this, mModel->BlendControl(), this)) SpreadBlendControls();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cCtlScene")) {
        if (const auto scene = CtlDialogs().scene)
            (void)scene(this, mModel->SceneControl(), mSceneCtlIn.get());
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cCtlSeq")) {
        if (const auto sequence = CtlDialogs().sequence)
            (void)sequence(this, mModel->SequenceControl(), mSeqCtlIn.get());
        reply = LMessage();
        return true;
    }
    return false;
}

// Scenes and what they store.
bool CObDoc::HandleSceneCommand(LMenuItem& item, LMessage& reply) {
    if (item.HasCommand("cSaveScene")) {
        SaveScene();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cNewScene")) {
        NewScene();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cSaveParam")) {
        StoreSceneValues();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cScnTimeMode") || item.HasCommand("cScnSnapPrm")) {
        // Both items toggle a byte of the scenes record, so one branch serves them. The check
        // marks are read from the same bytes the next time the menu is prepared.
        const uint32_t field = item.HasCommand("cScnTimeMode") ? T::kScnsTimeLine : T::kScnsSnap;
        CRecordRef scns = mModel->Scenes();
        if (scns) (void)scns.SetByte(nullptr, field, scns->GetByte(field) ? 0 : 1);
        reply = LMessage();
        return true;
    }
    return false;
}

// The document's other windows.
bool CObDoc::HandleWindowCommand(LMenuItem& item, const LMessage& msg, LMessage& reply) {
    if (item.HasCommand("CAppCmd_Console")) {
        // Showing the console again also withdraws the note that the user had closed it.
        mConsoleClosed = false;
        if (mConsole) mConsole->Show();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("CAppCmd_MonitorSize")) {
        if (Monitor() && !Monitor()->IsFullScreen()) (void)Monitor()->RunSizeDialog();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cSeqsWin")) {
        if (mSeqList) mSeqList->Show();
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cAddSeq")) {
        // The sequence list does the work itself: the message is sent on to its handler, and the
        // command counts as handled even without such a window.
        if (mSeqList) LHandler::Dispatch(msg.Retarget(mSeqList->Handler()));
        reply = LMessage();
        return true;
    }
    if (item.HasCommand("cSchEdWin")) {
        // The item toggles the editor (and with it the schedule); its mark says it is open.
        if (mSchedule->IsRunning())
            mSchedule->CloseEditor();
        else
            mSchedule->OpenEditor();
        reply = LMessage();
        return true;
    }
    return false;
}

// ---- files

bool CObDoc::SaveToFile(const LFsSpec& spec) {
    PLAT_DCHECK_MAIN_THREAD();
    const std::string path = PathText(spec);
    // An unbound document ends here without a message, and Save then goes on to ask for a path.
    if (path.empty()) return false;
    (void)plat::RemoveStaleTemporaries(path);
    struct stat st;
    // Asks only for an existing regular file with no write bit for anyone: mode 0444 asks, 0644
    // does not. For a new file stat fails and the question is skipped. If no confirm dialog is
    // installed, the file is not replaced.
    if (::stat(plat::SaveTarget(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        const std::string ask = "The show \"" + path + "\" is read-only. Replace it with this show?";
        if (!DocDialogs().askConfirm || !DocDialogs().askConfirm(ConsolePane(), LString(ask.c_str())))
            return false;
    }
    // The error has two readings: with a false result the save failed, and with a true result and
    // a nonzero error the show was written but something about it is worth telling.
    int error = 0;
    if (!mModel->WriteXmlFile(path.c_str(), &error)) {
        const std::string text =
            "The show \"" + path + "\" cannot be saved: " + plat::SaveFailedText(path, error);
        if (DocDialogs().showMessage) DocDialogs().showMessage(ConsolePane(), LString(text.c_str()));
        return false;
    }
    if (error && DocDialogs().showMessage) {
        const std::string text = plat::SavedWithErrorText("The show", path, error);
        DocDialogs().showMessage(ConsolePane(), LString(text.c_str()));
    }
    // Reached only after the write succeeded; a failed or declined save leaves the modified flag,
    // the last folder and the bound path as they were.
    mModel->SetModified(false);
    gLastDocFolder = spec;
    BindPath(spec);
    UpdateTitles();
    return true;
}

bool CObDoc::SaveAs() {
    LFsSpec chosen;
    if (!DocDialogs().askSavePath(ConsolePane(), mPathHolder.SavePath(), chosen)) return false;
    if (!SaveToFile(chosen)) return false;
    // Type and creator are a courtesy to other tools; a file system without them keeps the save.
    (void)CMacFileU::SetInfo(chosen, kFileType, gProcessInfo ? gProcessInfo->Signature() : 0x3F3F3F3F);
    return true;
}

bool CObDoc::Save() {
    // SaveAs is the way out in each case where this does not succeed: no path yet, a declined
    // read-only question or a failed write.
    if (!mPathHolder.Path().IsEmpty() && SaveToFile(mPathHolder.Path())) return true;
    return SaveAs();
}

bool CObDoc::AskNewPath(LFsSpec& chosen) {
    CDocPathHolder holder(LString("untitled.obm"), &gLastDocFolder);
    if (!DocDialogs().askSavePath(nullptr, holder.DefaultLocation(), chosen)) return false;
    return true;
}

void CObDoc::ResetToEmpty() {
    // The engine, binder and recall follow the root's reset through the change broadcasts.
    mLoading = true;
    // Runs with mLoading set, so OnModelChange does not act on the records that vanish during the
    // reset.
    mModel->RootRef().Reset();
    mLoading = false;
    // These follow the reset, so that whatever it recorded counts neither as a change nor as an
    // undo step.
    mModel->SetModified(false);
    mUndo.Clear();
    BindPath(LFsSpec());
    UpdateTitles();
}

void CObDoc::ReportDamaged(const LFsSpec& spec, uint32_t line, const char* reason) {
    std::string text = "The show \"" + PathText(spec) + "\" cannot be opened";
    if (line) text += " (line " + std::to_string(line) + ")";
    text += ": ";
    text += reason;
    text += ". Nothing was changed on disk.";
    // What an earlier save that was cut off left beside it may be the show whole.
    const std::vector<std::string> leftovers = plat::StaleTemporaries(PathText(spec));
    if (!leftovers.empty())
        text += " A save that was cut off left a copy beside it: \"" + leftovers.front() + "\".";
    if (DocDialogs().showMessage) DocDialogs().showMessage(ConsolePane(), LString(text.c_str()));
}

void CObDoc::ReportMissingCompositions(const LFsSpec& spec, const std::vector<LString>& compositions,
                                       const std::vector<LString>& files) {
    if (compositions.empty() && files.empty()) return;
    const auto names = [](const std::vector<LString>& list) {
        std::vector<std::string> out;
        out.reserve(list.size());
        for (const LString& name : list) out.emplace_back(name.CStr(), name.Length());
        return out;
    };
    const std::string text =
        MissingCompositionsText::Build(PathText(spec), names(compositions), names(files));
    if (DocDialogs().showMessage) DocDialogs().showMessage(ConsolePane(), LString(text.c_str()));
}

bool CObDoc::LoadFromFile(const LFsSpec& spec) {
    PLAT_DCHECK_MAIN_THREAD();
    const std::string path = PathText(spec);
    std::string bytes;
    plat::SaveRecovery recovery = plat::SaveRecovery::kNone;
    std::vector<std::string> setAside;
    // An empty path is treated as a read error without touching the disk. Files over 512 MiB come
    // back as kTooLarge.
    const plat::ReadFileResult read =
        path.empty() ? plat::ReadFileResult::kError
                     : plat::ReadSavedFile(path, kMaxShowBytes, bytes, &recovery, &setAside);
    if (!setAside.empty() && DocDialogs().showMessage)
        DocDialogs().showMessage(ConsolePane(), LString(plat::SetAsideText(path, setAside).c_str()));
    // A missing file is a success: the document becomes an empty, unmodified show bound to that
    // path, and a later save creates the file.
    if (read == plat::ReadFileResult::kNotFound) {
        // A new show bound to that path.
        mModel->RootRef().Reset();
        mModel->SetModified(false);
        mUndo.Clear();
        BindPath(spec);
        UpdateTitles();
        return true;
    }
    uint32_t line = 0;
    const char* reason = nullptr;
    if (read == plat::ReadFileResult::kTooLarge) {
        reason = "the file is too large";
    } else if (read != plat::ReadFileResult::kOk) {
        reason = "the file cannot be read";
    } else {
        // The text is checked before the model is touched, because this check can name the line of
        // the damage, while ReadXml gives only a yes or no.
        const SXmlCheck check =
            CheckXmlWellFormed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        if (!check.ok) {
            line = check.line;
            reason = check.reason;
        } else if (check.rootName != "YOBM_OBMX") {
            reason = "it holds no show";
        } else {
            // The narrowing cast loses nothing: the size limit of 536870912 bytes fits in 32 bits.
            CMemStream in(bytes.data(), static_cast<uint32_t>(bytes.size()));
            mLoading = true;
            // Reading is bracketed for the engine and, through mLoading, for this class. Both
            // flags are cleared before the result is looked at, so a failed read does not leave
            // them set.
            mEngine->SetReading(true);
            const bool read = mModel->ReadXml(in);
            mEngine->SetReading(false);
            mLoading = false;
            if (!read) reason = "its records cannot be read";
        }
    }
    if (reason) {
        // A failed ReadXml may have filled part of the model, so the document is emptied and
        // unbound before the report. A later save then cannot write the remains over the damaged
        // file.
        ResetToEmpty();
        ReportDamaged(spec, line, reason);
        return false;
    }
    // The show reads whole, so what cut-off saves left beside it is stale.
    (void)plat::RemoveStaleTemporaries(path);
    (void)mEngine->TakeMissingCompositions();
    (void)mEngine->TakeMissingFiles();
    // The missing lists were drained just above, so what they hold after this call belongs to this
    // show alone.
    mEngine->LoadLayers();
    std::vector<LString> compositions = mEngine->TakeMissingCompositions();
    ReportMissingCompositions(spec, compositions, mEngine->TakeMissingFiles());
    // The change events were muted during the read, so the blend controls, the two control inputs
    // and, further down, the timer are set up by hand from the new records.
    SpreadBlendControls();
    mSceneCtlIn->Setup(mModel->Root()->GetSubRecord(T::kObmxSceneCtl));
    mSeqCtlIn->Setup(mModel->Root()->GetSubRecord(T::kObmxSeqCtl));
    // Read from the copy an interrupted save kept: the file itself still needs that save.
    mModel->SetModified(recovery == plat::SaveRecovery::kFromCopy);
    // The steps recorded up to here refer to the show as it was before or during loading, so none
    // is kept.
    mUndo.Clear();
    gLastDocFolder = spec;
    BindPath(spec);
    UpdateTitles();
    ApplyTimerSettings();
    if (recovery == plat::SaveRecovery::kFromCopy && DocDialogs().showMessage) {
        const std::string text = "The last save of \"" + path +
                                 "\" was cut off and the file cannot be repaired now. The show was opened "
                                 "from the complete copy beside it; save it to repair the file.";
        DocDialogs().showMessage(ConsolePane(), LString(text.c_str()));
    }
    return true;
}

// True when nothing is unsaved, when the save succeeded or when the user discards the changes. A
// cancelled or failed save gives false, so the document stays open with its edits.
bool CObDoc::CanClose() {
    if (!IsDirty()) return true;
    if (mConsole) mConsole->Show();
    switch (DocDialogs().askSaveChanges(ConsolePane(), CSaveChangesDialog::kDocumentMessage, DisplayName())) {
        case SDocDialogs::kSave:
            return Save();
        case SDocDialogs::kDiscard:
            return true;
        default:
            break;
    }
    return false;
}

// ---- blend controls

void CObDoc::SpreadBlendControls() {
    CRecord* ctrl = mModel->BlendControl().Get();
    CRecord* mix = mModel->Mix().Get();
    if (!ctrl || !mix) return;
    // One control setting is fanned out over the layers by adding the layer's index n. Type 3
    // counts the controller number up, type 2 the MIDI channel and type 1 the DMX channel; layers
    // past the end of the range get type 0, no control.
    const int32_t type = ctrl->GetByte(T::kCtrlType);
    const int32_t dmx = static_cast<int32_t>(ctrl->GetUInt(T::kCtrlDmxCh));
    const int32_t midiCh = static_cast<int32_t>(ctrl->GetUInt(T::kCtrlMidiCh));
    const int32_t midiCc = static_cast<int32_t>(ctrl->GetUInt(T::kCtrlMidiCc));
    for (uint32_t i = 0; i < mix->ArrayCount(T::kMixsLayers); ++i) {
        CRecord* layer = mix->GetElement(T::kMixsLayers, i);
        CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
        CRecord* input =
            unit ? UDocModel::FindUnitInput(unit, LString(ReservedInputKeys::kLayerBlend)) : nullptr;
        // A layer without a blend input or control record is skipped but keeps its index, so the
        // layers after it do not move up.
        if (!input || !input->GetSubRecord(T::kInptCtl)) continue;
        CRecordRef set(&input->Slot(T::kInptCtl).record);
        const int32_t n = static_cast<int32_t>(i);
        // With controller 120, layers 0 to 7 get 120 to 127; for layer 8 the sum is 128 and the
        // chain ends in type 0.
        if (type == 3 && midiCc + n < 128) {
            UCtlAttr::SetInCtlType(set, nullptr, 3);
            UCtlAttr::SetInCtlMidiCh(set, nullptr, midiCh);
            UCtlAttr::SetInCtlMidiCc(set, nullptr, midiCc + n);
        } else if (type == 2 && midiCh + n < 16) {
            // Written as input type 3 as well, since a layer's own control is a channel and
            // controller pair in both cases. From channel 14, layers 0 and 1 get 14 and 15 and
            // layer 2 gets none.
            UCtlAttr::SetInCtlType(set, nullptr, 3);
            UCtlAttr::SetInCtlMidiCh(set, nullptr, midiCh + n);
            UCtlAttr::SetInCtlMidiCc(set, nullptr, midiCc);
        } else if (type == 1 && dmx + n < 512) {
            UCtlAttr::SetInCtlType(set, nullptr, 1);
            UCtlAttr::SetInCtlDmxCh(set, nullptr, dmx + n);
        } else {
            UCtlAttr::SetInCtlType(set, nullptr, 0);
        }
    }
}

// ---- model changes

void CObDoc::ModelObserver(void* context, const SRecordEvent* event) {
    static_cast<CObDoc*>(context)->OnModelChange(*event);
}

// Preference events share the handler with model events, which is why OnModelChange compares the
// record itself and not just the field number.
void CObDoc::PrefsObserver(void* context, const SRecordEvent* event) {
    static_cast<CObDoc*>(context)->OnModelChange(*event);
}

void CObDoc::ApplyTimerSettings() {
    CRecord* scns = mModel->Scenes().Get();
    CSeqcTimer& timer = mPlayer->Timer();
    // The sync source lives in the document's preferences and not in the show, so it is applied
    // even when there is no scenes record.
    if (mDocPrefs) timer.SetSyncSource(mDocPrefs->GetByte(P::kDocSyncSource));
    if (!scns) return;
    timer.SetRange(RoundMs(scns->GetFloat(T::kScnsFrom)), RoundMs(scns->GetFloat(T::kScnsTo)));
    // A negative offset is raised to 0 before the cast; -0.5 s would otherwise turn from -500 into
    // a huge unsigned number.
    timer.SetOffset(static_cast<uint32_t>(std::max(0, RoundMs(scns->GetFloat(T::kScnsOffset)))));
    timer.SetEndMode(scns->GetByte(T::kScnsLoop));
}

void CObDoc::OnModelChange(const SRecordEvent& event) {
    CRecord* record = event.record.Get();
    const bool change = event.kind == SRecordEvent::kValueChanged || event.kind == SRecordEvent::kInserted ||
                        event.kind == SRecordEvent::kRemoved || event.kind == SRecordEvent::kMoved;
    // Other event kinds are ignored, and so is everything that arrives while a show is being read
    // or reset.
    if (!record || !change || mLoading) return;
    if (record == mDocPrefs && event.field == P::kDocSyncSource) {
        mPlayer->Timer().SetSyncSource(record->GetByte(P::kDocSyncSource));
    } else if (record->IsOfType(T::kDomain, T::kMIXS) && event.field == T::kMixsLayers) {
        // Inserting, removing or moving a layer shifts the indices from which the control numbers
        // are derived.
        SpreadBlendControls();
    } else if (record == Prefs() && event.field == P::kPrefMonitorFixed) {
        if (Monitor()) Monitor()->SetFixedSize(record->GetByte(P::kPrefMonitorFixed) != 0);
    } else if (record == mModel->Scenes().Get()) {
        OnScenesChange(event.field);
    } else if (record->IsOfType(T::kDomain, T::kUNIT) && event.field == T::kUnitRun1) {
        // A change of this field on any unit gives the recall the chance to apply what it still
        // holds for that unit.
        mRecall->ApplyPendingToUnit(record);
    }
}

void CObDoc::OnScenesChange(uint32_t field) {
    CRecordRef scns = mModel->Scenes();
    // Several fields of the scenes record work as requests: a window or an input writes a scene
    // number or a value, and the action happens here.
    switch (field) {
        case T::kScnsFrom:
        case T::kScnsTo:
        case T::kScnsOffset:
        case T::kScnsLoop:
            ApplyTimerSettings();
            break;
        case T::kScnsRecall:
            RecallSelected();
            break;
        case T::kScnsLocate: {
            const int32_t n = scns->GetInt(T::kScnsLocate);
            // A negative number carries no request.
            if (n >= 0) mPlayer->LocateScene(static_cast<uint32_t>(n));
            break;
        }
        case T::kScnsGoTo: {
            const int32_t n = scns->GetInt(T::kScnsGoTo);
            if (n < 0) break;
            // In time-line mode going to a scene means moving the player there and starting it;
            // otherwise the scene is selected directly.
            if (scns->GetByte(T::kScnsTimeLine)) {
                mPlayer->LocateScene(static_cast<uint32_t>(n));
                mPlayer->Play();
            } else {
                SelectScene(static_cast<uint32_t>(n));
            }
            break;
        }
        case T::kScnsPosition:
            mRecall->SetPositionOverride(scns->GetFloat(T::kScnsPosition));
            break;
        case T::kScnsFadeTime:
            mRecall->SetTimeOverride(scns->GetFloat(T::kScnsFadeTime));
            break;
        case T::kScnsFaderLevels:
            ApplyFaderLevels();
            break;
        default:
            break;
    }
}

void CObDoc::SetSceneSender(COSCSender* sender) {
    gSceneSender = sender;
}

void CObDoc::RecallSelected() {
    CRecordRef scns = mModel->Scenes();
    CRecord* mix = mModel->Mix().Get();
    const int32_t n = scns->GetInt(T::kScnsRecall);
    // The number may be stale or -1, so it is tested against the current scene count before it is
    // used.
    if (n < 0 || static_cast<uint32_t>(n) >= UDocModel::GetSceneCount(scns.Get()) || !mix) return;
    CRecord* scene = UDocModel::GetSceneAt(scns.Get(), static_cast<uint32_t>(n));
    if (!scene) return;
    // The filled-in values are the mix's own: recalling a scene does not make the show changed.
    const bool modified = mModel->IsModified();
    CSceneRecall::AddSceneUnits(nullptr, mix, scene, true);
    // Filling in the values marks the model as modified, so the flag read before is put back. A
    // show that was already modified stays so.
    mModel->SetModified(modified);
    mRecall->Start(scene, PrefByte(P::kPrefExtControl), scns->GetFloat(T::kScnsPosition),
                   scns->GetFloat(T::kScnsFadeTime));
    CRecord* prefs = Prefs();
    CRecord* snsl = prefs ? prefs->GetSubRecord(P::kPrefSceneSelSend) : nullptr;
    LString send;
    // The announcement needs a sender, the settings record and a "send" entry that is not empty.
    // Port and address fall back to 51001 and "/scene" when they are not set.
    if (gSceneSender && snsl && CParamSet::Find(Ref(snsl), LString("send"), &send) >= 0 && !send.IsEmpty()) {
        const int32_t port = CParamSet::GetIntOr(Ref(snsl), LString("oscport"), kDefaultAnnouncePort);
        LString address;
        if (CParamSet::Find(Ref(snsl), LString("oscaddr"), &address) < 0 || address.IsEmpty())
            address = LString("/scene");
        // Checked before the cast to 16 bits, which would turn 65537 into port 1. The message goes
        // to the loopback address, so it stays on this machine.
        if (port >= 1 && port <= 65535) {
            const OscArg arg = OscArg::Int(n);
            gSceneSender->SendMessage(CNetAddress::IPv4(0x7F000001, static_cast<uint16_t>(port)),
                                      address.CStr(), &arg, 1);
        }
    }
    if (mConsole) mConsole->SelectSceneRow(static_cast<uint32_t>(n));
    // The current index is stored counting from one: recalling scene 4 stores 5. In time-line mode
    // the field is left alone.
    if (!scns->GetByte(T::kScnsTimeLine))
        (void)scns.SetUInt(nullptr, T::kScnsCurIndex, static_cast<uint32_t>(n) + 1);
}

void CObDoc::ApplyFaderLevels() {
    CRecordRef scns = mModel->Scenes();
    CRecord* mix = mModel->Mix().Get();
    if (!mix) return;
    const uint32_t faders = scns->ArrayCount(T::kScnsFaderLevels);
    const auto* levels = static_cast<const float*>(scns->ArrayData(T::kScnsFaderLevels));
    // Levels and scenes may differ in number, so only the part that both have is used.
    const uint32_t n = std::min(faders, UDocModel::GetSceneCount(scns.Get()));
    std::vector<uint32_t> ids;
    std::vector<float> blends;
    const LString blendKey(ReservedInputKeys::kLayerBlend);
    for (uint32_t l = 0; l < mix->ArrayCount(T::kMixsLayers); ++l) {
        const CRecord* layer = mix->GetElement(T::kMixsLayers, l);
        const CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
        if (!unit) continue;
        const uint32_t id = unit->GetUInt(T::kUnitId);
        // Tells "no scene holds this blend" apart from a best value of 0, so that the first value
        // found is taken even if it is 0 or less.
        bool any = false;
        float best = 0;
        for (uint32_t s = 0; levels && s < n; ++s) {
            const CRecord* scene = UDocModel::GetSceneAt(scns.Get(), s);
            const int32_t at = UDocModel::FindSceneValue(scene, id, blendKey);
            if (at < 0) continue;
            const CRecord* value = scene->GetElement(T::kScneValues, static_cast<uint32_t>(at));
            // The highest product wins: a stored blend of 0.8 at level 0.5 gives 0.4, which beats
            // 1.0 at level 0.3.
            const float v = CUnitParam::ReadFloat(value->GetString(T::kPrmtValue)) * levels[s];
            if (!any || v > best) best = v;
            any = true;
        }
        // A layer whose blend is in none of the scenes gets no override entry. The two vectors
        // grow together, so entry i of one belongs to entry i of the other.
        if (!any) continue;
        ids.push_back(id);
        blends.push_back(best);
    }
    mRecall->SetOverrides(ids.data(), blends.data(), static_cast<uint32_t>(ids.size()));
}

void CObDoc::SelectScene(uint32_t n) {
    CRecordRef scns = mModel->Scenes();
    // Tested again here because an OSC choice is carried out later, when its scene may have been
    // removed.
    if (n >= UDocModel::GetSceneCount(scns.Get())) return;
    UDocScenes::SelectScene(scns, n, -1.0f, -1.0f);
}

// ---- OSC, keys, console controls and parameter panes

void CObDoc::OscProc(void* context, OscPattern& pattern, const OscArg* args, uint32_t count) {
    static_cast<CObDoc*>(context)->OnOscMessage(pattern, args, count);
}

void CObDoc::ChooseOscScene(int32_t n) {
    // Stored before the signal is raised, since the callback reads this field. There is a single
    // slot: of several choices made before the callback runs, the last one wins.
    mOscScene = n;
    mOscSignal->Signal();
}

void CObDoc::OnOscMessage(OscPattern& pattern, const OscArg* args, uint32_t count) {
    CRecord* snct = mModel->Root() ? mModel->Root()->GetSubRecord(T::kObmxSceneCtl) : nullptr;
    // OSC chooses scenes only while it is the controller set in the show; with another controller
    // the message is ignored.
    if (!snct || UCtlAttr::GetCtlr(Ref(snct)) != static_cast<int>(kOscController)) return;
    if (!args || count == 0 || !pattern.IsMatch("/scene")) return;
    const CRecord* scns = mModel->Scenes().Get();
    const uint32_t scenes = UDocModel::GetSceneCount(scns);
    const OscArg& a = args[0];
    if (a.tag != 's') {
        const int32_t v = a.AsInt();
        if (v >= 0 && static_cast<uint32_t>(v) < scenes) ChooseOscScene(v);
        return;
    }
    int64_t index = 0;
    // Text that reads as a number is an index and nothing else: "12" out of range is dropped and
    // not looked up as a name, so a scene named "12" cannot be reached by that name.
    if (ReadsAsIndex(a, index)) {
        if (index >= 0 && index < static_cast<int64_t>(scenes)) ChooseOscScene(static_cast<int32_t>(index));
        return;
    }
    std::string want;
    // Both sides are decomposed before the comparison, so an accented letter matches whether it
    // was sent as one code point or as a letter with a combining mark.
    if (!a.value.s || !Decomposed(a.value.s, want)) return;
    int32_t found = -1;
    // The loop runs to the end without stopping at a match, so the last of several scenes with the
    // same name is chosen.
    for (uint32_t i = 0; i < scenes; ++i) {
        const CRecord* scene = UDocModel::GetSceneAt(scns, i);
        std::string name;
        if (scene && Decomposed(scene->GetString(T::kScneName).CStr(), name) && name == want)
            found = static_cast<int32_t>(i);
    }
    if (found >= 0) ChooseOscScene(found);
}

LMessage CObDoc::HandleConsoleButton(const LMessage& msg) {
    switch (mConsole->ButtonOf(msg.sender)) {
        case IConsoleWin::EButton::kPlay:
            mPlayer->Play();
            return LMessage();
        case IConsoleWin::EButton::kStop:
            mPlayer->Stop();
            // With this preference at 1, stopping also resets the control bindings.
            if (PrefByte(P::kPrefExtControl) == 1) mBinder->ResetAll();
            return LMessage();
        case IConsoleWin::EButton::kToStart:
            LocateToStart();
            return LMessage();
        case IConsoleWin::EButton::kNewScene:
            NewScene();
            return LMessage();
        case IConsoleWin::EButton::kNone:
            break;
    }
    // An unknown control gives the message back unchanged, and Handle goes on with its other
    // tests.
    return msg;
}

void CObDoc::FillCompositionMenu(LMenu* menu) {
    const CCompoRepository* repository = CCompoRepository::Global();
    if (!menu || !repository) return;
    // The repository's generation each menu was filled from: a later one fills its rows again.
    static std::unordered_map<const LMenu*, uint64_t> filled;
    // A menu that already has rows is left as it is unless the repository's generation has moved
    // on since. The map is static and keyed by menu, so documents that share a menu also share
    // this record.
    if (menu->ItemCount() > 0) {
        auto it = filled.find(menu);
        if (it != filled.end() && it->second != repository->Generation()) {
            repository->RefillCategoryRows(menu);
            it->second = repository->Generation();
        }
        return;
    }
    filled[menu] = repository->Generation();
    static const char* const kRows[] = {
        "GraphicAnimation", "GraphicTransition", "FilterDistortion", "FilterStylize",   "FilterUtility",
        "FilterOther",      "ScreenSaver",       "RSSVisualizer",    "MusicVisualizer", "Other"};
    const LStrListRsrcH titles{SRsrcRequest("CHANNELCELL")};
    for (uint32_t i = 0; i < std::size(kRows); ++i) {
        auto* item = new LMenuItem(menu);
        // The visible titles are strings 4 to 13 of the list, in the order of kRows; adding or
        // moving a row means changing both. The submenu keeps the fixed name from kRows, which
        // does not depend on the title.
        item->SetTexts(titles.GetString(4 + i));
        menu->AppendItem(item);
        if (LMenu* sub = menu->MakeSubmenu(menu->ItemCount() - 1)) sub->SetName(LString(kRows[i]));
    }
    repository->AddCategoryRows(menu);
}

void CObDoc::FadersToZero() {
    CRecord* mix = mModel->Mix().Get();
    const LString zero("0");
    std::vector<CRecord*> layers;
    bool change = false;
    for (uint32_t i = 0; mix && i < mix->ArrayCount(T::kMixsLayers); ++i) {
        CRecord* layer = mix->GetElement(T::kMixsLayers, i);
        layers.push_back(layer);
        CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
        const CRecord* blend =
            unit ? UDocModel::FindUnitInput(unit, LString(ReservedInputKeys::kLayerBlend)) : nullptr;
        // Compared as text, so "0.0" counts as a change although its value is zero, and so does a
        // layer without a blend input.
        if (!blend || !(blend->GetString(T::kInptValue) == zero)) change = true;
    }
    // One undo step, and none when every fader is already down.
    if (!change) return;
    CRecordUndo::Named name("All Faders to Zero");
    UDocUnits::SetLayerBlends(this, layers, zero, recordedit::kNew);
}

uint32_t CObDoc::InsertIndex() const {
    return mConsole ? mConsole->InsertIndex() : 0;
}

void CObDoc::AddLayer(int32_t index) {
    // Does not insert anything: it takes the index of a layer the caller has just added and
    // selects its channel. A negative index means that nothing was added.
    if (index >= 0 && mConsole) mConsole->SelectChannel(uint32_t(index));
}

void CObDoc::LocateToStart() {
    const CRecord* scns = mModel->Scenes().Get();
    if (!scns) return;
    float t = 0;
    // A looping show starts at the beginning of its range, any other at the time of its first
    // scene, or at 0 when it has no scenes.
    if (scns->GetByte(T::kScnsLoop) != 0) {
        t = scns->GetFloat(T::kScnsFrom);
    } else if (const CRecord* first = UDocModel::GetSceneAt(scns, 0)) {
        t = first->GetFloat(T::kScneTime);
    }
    mPlayer->LocateTime(t);
}

bool CObDoc::IsImageParam(uint32_t unitId, const LString& key) {
    // The engine's units are read under the frame lock; the pointers found here are used only
    // while it is held.
    std::lock_guard<plat::OrderedRecursiveMutex> lock(mEngine->FrameLock());
    const CUnit* unit = mEngine->FindUnit(unitId);
    const CUnitParam* param = unit ? unit->Param(key) : nullptr;
    return param && param->kind == CUnitParam::kImage;
}

bool CObDoc::HandleParamChange(const LMessage& msg, bool animator) {
    const auto* note = static_cast<const CInParamNote*>(msg.sender);
    CRecord* mix = mModel->Mix().Get();
    CRecord* unit = mix ? UDocModel::FindUnitById(mix, note->unitId) : nullptr;
    CRecord* input = unit ? UDocModel::FindUnitInput(unit, note->key) : nullptr;
    // Not an input of this mix: the result false lets the message pass up to the handlers above.
    if (!input) return false;
    // Direct inputs bypass the records: the value goes to the engine at once, without an undo step
    // and without touching any scene.
    if (!animator && input->GetByte(T::kInptDirect)) {
        mEngine->SetUnitParamByKey(note->unitId, note->key, note->value);
        return true;
    }
    if (animator) {
        const CRecord* current = input->GetSubRecord(T::kInptAnim);
        // Choosing the animator that is already set would only add an empty undo step.
        if (current && !note->value.IsEmpty() && current->GetString(T::kUnitSpec) == note->value) return true;
    }
    CRecordUndo::Named name(animator                                ? "Animator Change"
                            : IsImageParam(note->unitId, note->key) ? "Image Source Change"
                                                                    : "Value Change");
    // True when the previous edit was on the same input, as while a slider is dragged. It has to
    // be worked out before the three fields below are overwritten.
    const bool repeat = mHasLastEdit && mLastEditUnit == note->unitId && mLastEditKey == note->key;
    mHasLastEdit = true;
    mLastEditUnit = note->unitId;
    mLastEditKey = note->key;

    // The scene-clear rule: which flag decides is read from the engine's parameter.
    bool clear = false;
    const uint8_t image = PrefByte(P::kPrefSceneClearImage);
    const uint8_t other = PrefByte(P::kPrefSceneClearParam);
    const uint8_t bypass = PrefByte(P::kPrefSceneClearBypass);
    // The engine is locked only if one of the preferences can matter. A parameter the engine does
    // not know leaves clear at false.
    if (image || other || bypass) {
        std::lock_guard<plat::OrderedRecursiveMutex> lock(mEngine->FrameLock());
        CUnit* engineUnit = mEngine->FindUnit(note->unitId);
        const CUnitParam* param = engineUnit ? engineUnit->Param(note->key) : nullptr;
        if (param) {
            if (note->key == LString(ReservedInputKeys::kUnitBypass))
                clear = bypass != 0;
            else if (param->kind == CUnitParam::kImage)
                clear = image != 0;
            else
                clear = other != 0;
        }
    }
    CRecordRef scns = mModel->Scenes();
    bool held = false;
    // Stops at the first scene that holds the value: one is enough to need the removal below.
    for (uint32_t s = 0; clear && !held && s < UDocModel::GetSceneCount(scns.Get()); ++s)
        held = UDocModel::FindSceneValue(UDocModel::GetSceneAt(scns.Get(), s), note->unitId, note->key) >= 0;

    // Edits that touch more than one record are grouped into one undo step. A plain value change
    // has no group, and EndGroup is then called with null.
    void* group = (held || animator) ? CRecordUndo::BeginGroup(this) : nullptr;
    if (animator) {
        if (note->value.IsEmpty())
            (void)UDocUnits::SetAnimator(mModel->Mix(), this, input, nullptr, false);
        else
            (void)UDocUnits::SetAnimator(mModel->Mix(), this, input, note->value);
    } else {
        // Repeated changes of one input merge into a single undo step, but only outside a group.
        const uint32_t merge = !group && repeat ? CRecordRef::kMergeContinuous : 0;
        (void)Ref(input).SetString(this, T::kInptValue, note->value, merge);
    }
    // With the stored values gone, recalling a scene no longer replaces the value the user has
    // just set.
    if (held) UDocScenes::RemoveSceneValueFromAll(scns, this, note->unitId, note->key);
    CRecordUndo::EndGroup(group);
    return true;
}

bool CObDoc::HandleSceneKey(const LMessage& msg) {
    const uint8_t c = static_cast<const LKeyboard*>(msg.sender)->Char();
    // Only printable ASCII characters from "!" to "~" can be scene keys; space and control keys
    // pass on.
    if (c < 33 || c > 126) return false;
    CRecordRef scns = mModel->Scenes();
    const uint32_t count = UDocModel::GetSceneCount(scns.Get());
    for (uint32_t i = 0; i < count; ++i) {
        const CRecord* scene = UDocModel::GetSceneAt(scns.Get(), i);
        const LString& key = scene ? scene->GetString(T::kScneKey) : LString();
        // The comparison ignores case, and a key text that is not exactly one byte long does not
        // match. With duplicates the first scene wins.
        if (key.Length() != 1 || std::toupper(static_cast<unsigned char>(key.CStr()[0])) != std::toupper(c))
            continue;
        UDocScenes::RequestGoToScene(scns, i);
        return true;
    }
    return false;
}

// ---- scenes

void CObDoc::NewScene() {
    CRecordRef scns = mModel->Scenes();
    CRecord* mix = mModel->Mix().Get();
    // The new scene belongs to this function until it is inserted, so the early return has to
    // delete it.
    CRecord* scene = UDocScenes::NewScene();
    if (!scene || !mix || !scns) {
        CRecord::Delete(scene);
        return;
    }
    // Filled before it is inserted and without an editor, so the insertion below, made with one,
    // is the edit that stands for the new scene.
    CSceneRecall::AddSceneUnits(nullptr, mix, scene, false);
    CRecordUndo::Named name("New Scene");
    // The place follows from the current time, so the index is not known beforehand; a negative
    // one means that there is no row to select.
    const int32_t at = UDocScenes::InsertSceneByTime(scns, this, scns->GetFloat(T::kScnsCurTime), scene);
    if (at >= 0 && mConsole) mConsole->SelectAndEditScene(at);
}

void CObDoc::SaveScene() {
    if (!mConsole) return;
    CRecordRef scns = mModel->Scenes();
    CRecord* mix = mModel->Mix().Get();
    if (!mix) return;
    // All selected scenes are saved in one undo step.
    void* group = CRecordUndo::BeginGroup(this, LString("Save Scene"));
    for (uint32_t n : mConsole->SelectedScenes())
        if (CRecord* scene = UDocModel::GetSceneAt(scns.Get(), n))
            CSceneRecall::AddSceneUnits(this, mix, scene, false);
    CRecordUndo::EndGroup(group);
}

bool CObDoc::SaveParamChoice(std::vector<CRecord*>* units, CRecord** input) const {
    if (!mConsole) return false;
    CRecord* mix = mModel->Mix().Get();
    if (!mix) return false;
    const std::vector<uint32_t> channels = mConsole->SelectedChannels();
    // Three choices are tried in order: the selected channels, then the current unit, then the
    // current parameter. The first two fill units, the last fills input, so the caller gets one
    // kind or the other. Both outputs may be null when only the answer matters.
    if (!channels.empty()) {
        for (uint32_t c : channels) {
            // The console's selection may name a channel the mix does not have, so the index is
            // checked before use.
            const CRecord* layer =
                c < mix->ArrayCount(T::kMixsLayers) ? mix->GetElement(T::kMixsLayers, c) : nullptr;
            CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr;
            if (unit && units) units->push_back(unit);
        }
        return true;
    }
    if (const uint32_t id = mConsole->CurrentUnitId()) {
        if (CRecord* unit = UDocModel::FindUnitById(mix, id)) {
            if (units) units->push_back(unit);
            return true;
        }
    }
    uint32_t id = 0;
    LString key;
    if (!mConsole->CurrentParam(id, key) || key.IsEmpty()) return false;
    CRecord* unit = UDocModel::FindUnitById(mix, id);
    CRecord* found = unit ? UDocModel::FindUnitInput(unit, key) : nullptr;
    // A direct input does not store its value in scenes, so it is no choice here.
    if (!found || found->GetByte(T::kInptDirect)) return false;
    if (input) *input = found;
    return true;
}

bool CObDoc::CanSaveParam() const {
    return SaveParamChoice(nullptr, nullptr);
}

void CObDoc::StoreSceneValues() {
    std::vector<CRecord*> units;
    CRecord* input = nullptr;
    if (!SaveParamChoice(&units, &input)) return;
    CRecordRef scns = mModel->Scenes();
    void* group = CRecordUndo::BeginGroup(this, LString("Save Selection to Scenes"));
    for (uint32_t n : mConsole->SelectedScenes()) {
        CRecord* scene = UDocModel::GetSceneAt(scns.Get(), n);
        if (!scene) continue;
        if (input) {
            // The input was found inside a unit, so its parent record supplies the unit id under
            // which the scene files the value.
            const CRecord* unit = input->Parent();
            UDocScenes::SetSceneValue(scene, this, unit ? unit->GetUInt(T::kUnitId) : 0,
                                      input->GetString(T::kInptKey), input->GetString(T::kInptValue), false);
        }
        // Each chosen unit is stored with its image units and filters. When a single input was
        // chosen, this list is empty.
        for (const CRecord* unit : units) StoreUnitValues(scene, this, unit, 0);
    }
    CRecordUndo::EndGroup(group);
}

// ---- windows

void CObDoc::StoreWindowState() {
    // Without a preferences record there is nowhere to keep the state, and the call does nothing.
    if (!mDocPrefs) return;
    mDocPrefs->StringSlot(P::kDocPath) = LString(PathText(mPath).c_str());
    CRecordRef prefs(&mDocPrefs);
    if (mConsole) {
        mDocPrefs->Slot(P::kDocDivider1).f32 = mConsole->Divider(0);
        mDocPrefs->Slot(P::kDocDivider2).f32 = mConsole->Divider(1);
        (void)prefs.SetRectField(nullptr, P::kDocConsoleRect, mConsole->Frame());
    }
    if (mSeqList) mDocPrefs->Slot(P::kDocSeqWinOpen).u8 = mSeqList->IsVisible() ? 1 : 0;
    mOutputs->StoreMonitorPlace();
}

void CObDoc::RestoreWindowState() {
    if (!mDocPrefs) return;
    mOutputs->ApplyMonitorPlace();
    CRecordRef prefs(&mDocPrefs);
    if (mConsole) {
        const CLRect r = prefs.GetRectField(P::kDocConsoleRect);
        // A stored frame is used only if it is sound and still on a screen; after a monitor was
        // unplugged, the console keeps the frame it has.
        if (WindowPlace::Usable(r) && WindowPlace::OnSomeScreen(r)) mConsole->SetFrame(r);
        const float d1 = mDocPrefs->GetFloat(P::kDocDivider1), d2 = mDocPrefs->GetFloat(P::kDocDivider2);
        if (UsableFraction(d1)) mConsole->SetDivider(0, d1);
        if (UsableFraction(d2)) mConsole->SetDivider(1, d2);
    }
    mPlayer->Timer().SetSyncSource(mDocPrefs->GetByte(P::kDocSyncSource));
}

void CObDoc::ShowWindows() {
    if (Monitor()) Monitor()->Show();
    if (mSeqList && mDocPrefs && mDocPrefs->GetByte(P::kDocSeqWinOpen)) mSeqList->Show();
    CRecord* scns = mModel->Scenes().Get();
    // Playback starts by itself only in time-line mode, and there only with a sync source other
    // than 0 or with a loop set. It begins at the start of the range.
    if (scns && scns->GetByte(T::kScnsTimeLine) &&
        ((mDocPrefs && mDocPrefs->GetByte(P::kDocSyncSource)) || scns->GetByte(T::kScnsLoop))) {
        mPlayer->LocateTime(scns->GetFloat(T::kScnsFrom));
        mPlayer->Play();
    }
}

// ---- outputs

IMonitorWin* CObDoc::Monitor() const {
    // The outputs are null early in construction and late in destruction, and message handling may
    // ask for the monitor at such a time.
    return mOutputs ? mOutputs->Monitor() : nullptr;
}

CObStillSaver_CGi_File* CObDoc::StillSaver() const {
    // The pointer is borrowed from the outputs and ends with them; callers must not keep it beyond
    // the document.
    return mOutputs ? &mOutputs->Stills().Saver() : nullptr;
}

void CObDoc::MonitorFullScreen(const CLRect& rect) {
    mOutputs->MonitorFullScreen(rect);
}

void CObDoc::MonitorWindowed() {
    mOutputs->MonitorWindowed();
}

std::string CObDoc::CaptureStill() {
    return mOutputs->Stills().Capture();
}

bool CObDoc::IsRecording() const {
    return mOutputs && mOutputs->Recording().IsRecording();
}

bool CObDoc::StartRecording() {
    // False has two meanings: a recording already runs, which is answered silently, or the start
    // failed, which shows string 2 to the user.
    if (IsRecording()) return false;
    if (mOutputs->Recording().Start()) return true;
    if (DocDialogs().showMessage) DocDialogs().showMessage(ConsolePane(), mStrings.GetString(2));
    return false;
}

void CObDoc::StopRecording() {
    mOutputs->Recording().Stop();
}
