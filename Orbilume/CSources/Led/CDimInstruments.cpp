/*
 * Holds the open dimmer layout as one live record tree and ties it to its file, its definitions,
 * its output canvas and its menu commands. Load checks a file in a detached tree and then moves
 * the contents into the live one, while Save refreshes the embedded definitions before it writes.
 * Record observers only mark the canvas stale; a timer, or a command that needs the size at once,
 * then computes it. Whether the layout is dirty is decided by comparing its text with the text
 * last loaded or saved, so derived values must stay out of that text.
 */
#include "Orbilume/CSources/Led/CDimInstruments.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "Common/Container/CBytes.h"
#include "Common/ObjC/CSaveChangesDialog.h"
#include "Common/Stream/CMemStream.h"
#include "Common/Stream/CXmlCheck.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/DmxIn/CUvAdTypes.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Document/CDocPathHolder.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/DimWindows.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/FileIO.h"

namespace {

using T = CDimTypes;

SDimWindowFactories gFactories;

// "/a/b.obdim" gives "b.obdim"; a path without a slash comes back whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The counts are compared first, so memcmp stays inside both arrays, and two empty arrays are
// equal without their data pointers being used.
bool SameIntArray(const CRecord* a, const CRecord* b, uint32_t field) {
    const uint32_t n = a->ArrayCount(field);
    if (n != b->ArrayCount(field)) return false;
    return n == 0 || std::memcmp(a->ArrayData(field), b->ArrayData(field), n * sizeof(int32_t)) == 0;
}

// The saved fields of two definitions hold the same values.
bool SameDefinition(const CRecord* a, const CRecord* b) {
    // The name is not compared, as Load has already found the counterpart by it.
    for (uint32_t f : {T::kDidfColumns, T::kDidfRows})
        if (a->GetUInt(f) != b->GetUInt(f)) return false;
    for (uint32_t f : {T::kDidfComposition, T::kDidfPrefixCount, T::kDidfSuffixCount})
        if (a->GetByte(f) != b->GetByte(f)) return false;
    return SameIntArray(a, b, T::kDidfChannels) && SameIntArray(a, b, T::kDidfDotOrder);
}

// Empties a record array without undo, last element first.
void Empty(CRecordRef ref, uint32_t field) {
    // Going down from the end, no remaining element has to shift: with three elements the indices
    // are 2, 1, 0.
    for (uint32_t n = ref->ArrayCount(field); n > 0; --n) ref.DeleteElement(nullptr, field, n - 1);
}

// Moves every element of the detached record's array to the end of the live one (no undo).
void MoveAll(CRecord* from, CRecordRef to, uint32_t field) {
    std::vector<CRecord*> taken;
    // Taking from the end collects A, B, C as C, B, A; the reverse walk below puts them back in
    // their order.
    for (uint32_t n = from->ArrayCount(field); n > 0; --n)
        taken.push_back(from->TakeElementRaw(field, n - 1));
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        (*it)->SetLinks(nullptr, 0);
        (void)to.InsertRecord(nullptr, field, CRecordRef::kAppend, *it);
    }
}

}  // namespace

// The factories are copied; null clears them all. They must be set before a CDimInstruments is
// constructed to give it a definition editor, since only the constructor asks for one.
void SetDimWindowFactories(const SDimWindowFactories* factories) {
    gFactories = factories ? *factories : SDimWindowFactories();
}

const SDimWindowFactories& DimWindowFactories() {
    return gFactories;
}

// One set of values for the whole process, so the add dialog starts from the last accepted input
// even in another instance.
UDimArrange::AddValues& CDimInstruments::AddValues() {
    static UDimArrange::AddValues values;
    return values;
}

// ---- life

CDimInstruments::CDimInstruments(LHandler* upper, LAsyncLoop* mainLoop, CDmxIoManager* usb, CAppPrefs* prefs,
                                 CDimDefLibrary* library)
    : LHandler(upper),
      mPrefs(prefs),
      mDims(CRecord::New(T::Dims())),
      mDefs(std::make_unique<CDimDefStore>()),
      mLibrary(library) {
    // The output gets pointers to the layout and the store, so it is made after both, and the
    // destructor resets it before the store.
    mOutput = std::make_unique<CDimOutput>(mainLoop, usb, prefs, &mDims, mDefs.get());
    if (mLibrary) {
        mLibrary->SetStore(mDefs.get());
        // The library's definitions first: the last layout's own ones do not replace them.
        mDefs->LoadAll(mLibrary->BuiltInFolder(), mLibrary->UserFolder());
    }
    if (gFactories.definitionEditor) mDefEditor = gFactories.definitionEditor(this, mDefs.get(), Settings());
    mLastFile = UDimPrefs::GetLastFile(Settings()).CStr();
    if (!mLastFile.empty()) {
        // A copy, because Load takes its path by reference and assigns mLastFile itself.
        const std::string last = mLastFile;
        // After a failed load the path stays remembered, and the destructor writes it back to the
        // settings.
        if (!Load(last)) mLastFile = last;
    }
    // A fresh or cleanly loaded layout is the baseline for IsDirty. One recovered from an
    // interrupted save is already marked modified and keeps its empty baseline.
    if (!mDims.IsModified()) mSavedText = LayoutText();
    ComputeCanvas();
    // Connected last, so loading and the first canvas computation above do not call back into a
    // half-built object.
    mDimsObserver = LCallbackConnection(mDims.Observers(), this, &DimsChanged);
    mDefsObserver = LCallbackConnection(mDefs->Observers(), this, &DefsChanged);
}

// The timer and the observers stop first, so that nothing calls back during the teardown. The
// windows go before the output and the store, to which they were given pointers.
CDimInstruments::~CDimInstruments() {
    mCanvasTimer.Stop();
    mDimsObserver.Disconnect();
    mDefsObserver.Disconnect();
    // Another store may have been set in the library since; only this object's own is taken out.
    if (mLibrary && mLibrary->Store() == mDefs.get()) mLibrary->SetStore(nullptr);
    if (Settings()) {
        UDimPrefs::SetLastFile(Settings(), LString(mLastFile.c_str()));
        // Must be read while the window still exists, so it comes before the resets.
        UDimPrefs::SetLastOpen(Settings(), mWindow && mWindow->IsVisible());
    }
    // Cleared before the window is destroyed, since AfterFrame reaches the window through this
    // pointer.
    mWindowShared.store(nullptr);
    mUvAdWindow.reset();
    mWindow.reset();
    mOutput.reset();
    mDefEditor.reset();
    mDefs.reset();
}

// Refers to the slot inside the preferences' root, not to a copy, so writes through it change the
// preferences. Empty when there are no preferences or they have no root.
CRecordRef CDimInstruments::Settings() const {
    if (!mPrefs || !mPrefs->Root()) return CRecordRef();
    return CRecordRef(&mPrefs->Root()->Slot(CAppPrefs::kPrefDimmer).record);
}

LString CDimInstruments::Title() const {
    return LString(mLastFile.empty() ? "Untitled" : BaseName(mLastFile).c_str());
}

// A layout without a file gives the window an empty title, whereas Title() says "Untitled" for use
// in the save question.
void CDimInstruments::UpdateTitle() {
    if (mWindow) mWindow->SetTitle(LString(mLastFile.empty() ? "" : BaseName(mLastFile).c_str()));
}

// The first call makes the window and later ones reuse it. False means there is no factory or it
// made nothing; a later call tries again.
bool CDimInstruments::OpenWindow() {
    if (!mWindow) {
        if (!gFactories.window) return false;
        SDimWindowArgs args;
        args.upper = this;
        args.settings = Settings();
        args.dims = &mDims;
        args.defs = mDefs.get();
        args.output = mOutput.get();
        args.library = mLibrary;
        mWindow = gFactories.window(args);
        if (!mWindow) return false;
        // Published only once the window is complete; until then AfterFrame reads null and skips
        // the redraw.
        mWindowShared.store(mWindow.get());
    }
    UpdateTitle();
    mWindow->Show();
    mWindow->Select();
    return true;
}

// Zero sides become 1, as the aspect is later used as a divisor. An unchanged aspect returns
// early, so repeated calls cost no canvas computation.
void CDimInstruments::SetAspect(uint32_t width, uint32_t height) {
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    if (width == mAspectWidth && height == mAspectHeight) return;
    mAspectWidth = width;
    mAspectHeight = height;
    ComputeCanvas();
}

bool CDimInstruments::AfterFrame(void* drawContext, CDimOutput::DrawFunction* draw) {
    const bool taken = mOutput->Capture(drawContext, draw);
    if (taken) {
        // Signals a redraw only for a frame the output really took, and reads the shared pointer
        // once so that the test and the call use the same window.
        if (IDimWindow* window = mWindowShared.load()) window->SignalRedraw();
    }
    return taken;
}

// ---- files

bool CDimInstruments::IsDirty() const {
    // The modified flag is the cheap first test. The text comparison then lets a layout that was
    // edited and changed back count as unmodified. With no saved text there is nothing to compare,
    // and the flag alone decides.
    return mDims.IsModified() && (mSavedText.empty() || LayoutText() != mSavedText);
}

std::string CDimInstruments::LayoutText() const {
    const CRecord* root = mDims.Root();
    if (!root) return {};
    CRecord* copy = nullptr;
    // An automatic division is derived from the devices and definitions, so it is written as 0 in
    // a clone. Otherwise a recomputed value would look like an edit. If the clone fails, the live
    // tree is written as it is.
    if (root->GetByte(T::kDimsAutoDivision)) {
        copy = CRecord::Clone(root, nullptr);
        if (copy) copy->Slot(T::kDimsDivision).u32 = 0;
    }
    CBytes bytes;
    {
        // The stream's block ends before the bytes are read, so the stream is finished with them
        // by then.
        CMemStream stream(bytes);
        WriteXmlDocument(stream, copy ? copy : root);
    }
    if (copy) CRecord::Delete(copy);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

// True means the caller may discard the open layout: nothing was changed, the save succeeded or
// the user gave the changes up. A failed save, a cancel or a missing dialog gives false.
bool CDimInstruments::AskToSave(uint32_t dialogCase) {
    (void)dialogCase;
    if (!IsDirty()) return true;
    if (mWindow) mWindow->Show();
    if (!DimDialogs().askSaveChanges) return false;
    switch (DimDialogs().askSaveChanges(CSaveChangesDialog::kDimmerSettingsMessage, Title())) {
        case SDimDialogs::kSave:
            return Save();
        case SDimDialogs::kDiscard:
            return true;
        default:
            return false;
    }
}

void CDimInstruments::ReportLoad(const std::string& path, uint32_t line, const char* reason) {
    std::string text = "The dimmer layout \"" + path + "\" cannot be opened";
    if (line) text += " (line " + std::to_string(line) + ")";
    text += ": ";
    text += reason;
    text += ". The open layout was not changed.";
    if (DimDialogs().showMessage) DimDialogs().showMessage(LString(text.c_str()));
}

// Names the file by mLastFile, so Load must have assigned the new path before calling this.
void CDimInstruments::ReportDiffering(const std::string& names) {
    const std::string text = "The dimmer layout \"" + BaseName(mLastFile) +
                             "\" carries definitions that differ from the ones of the same name in the "
                             "library: " +
                             names + ". The library's definitions are used.";
    if (DimDialogs().showMessage) DimDialogs().showMessage(LString(text.c_str()));
}

// Returns null on success, with the caller then owning tree. Otherwise returns the reason, with
// tree null and line set only when the text is not well-formed.
const char* CDimInstruments::ReadLayout(const std::string& bytes, CRecord*& tree, uint32_t& line) {
    tree = nullptr;
    line = 0;
    // The text is checked before any record is built, because only this check yields a line
    // number, the root's name and the nesting depth.
    const SXmlCheck check =
        CheckXmlWellFormed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (!check.ok) {
        line = check.line;
        return check.reason ? check.reason : "it is not well-formed";
    }
    if (check.rootName != "YOBM_DIMS") return "it holds no dimmer layout";
    if (check.deepest > kMaxElementDepth) return "its elements nest too deeply";
    if (bytes.size() > kMaxFileBytes) return "the file is too large";
    CRecord* fresh = CRecord::New(T::Dims());
    if (!fresh) return "out of memory";
    // The stream wants a mutable pointer, but it is only read from here.
    CMemStream in(const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    if (ReadXmlDocument(in, CRecordRef(&fresh)) != 1) {
        // A partly filled tree is thrown away, so the caller never gets one.
        CRecord::Delete(fresh);
        return "its records cannot be read";
    }
    tree = fresh;
    return nullptr;
}

// Everything up to the test of reason works on detached data. A false return therefore leaves the
// open layout, its undo steps and its path untouched.
bool CDimInstruments::Load(const std::string& path) {
    PLAT_DCHECK_MAIN_THREAD();
    std::string bytes;
    plat::SaveRecovery recovery = plat::SaveRecovery::kNone;
    std::vector<std::string> setAside;
    // An empty path counts as a missing file without asking the file system.
    const plat::ReadFileResult read =
        path.empty() ? plat::ReadFileResult::kNotFound
                     : plat::ReadSavedFile(path, kMaxFileBytes, bytes, &recovery, &setAside);
    // Told before the result is looked at, since files may have been set aside even when the read
    // then fails.
    if (!setAside.empty() && DimDialogs().showMessage)
        DimDialogs().showMessage(LString(plat::SetAsideText(path, setAside).c_str()));
    uint32_t line = 0;
    const char* reason = nullptr;
    CRecord* fresh = nullptr;
    if (read == plat::ReadFileResult::kNotFound) {
        reason = "the file does not exist";
    } else if (read == plat::ReadFileResult::kTooLarge) {
        reason = "the file is too large";
    } else if (read != plat::ReadFileResult::kOk) {
        reason = "the file cannot be read";
    } else {
        reason = ReadLayout(bytes, fresh, line);
    }
    if (reason) {
        ReportLoad(path, line, reason);
        return false;
    }
    // The layout reads whole, so what cut-off saves left beside it is stale.
    (void)plat::RemoveStaleTemporaries(path);

    // The new tree replaces the open one's contents, so that everything following the holder and
    // its universe table stays attached.
    CRecordRef live = mDims.RootRef();
    Empty(live, T::kDimsDevices);
    Empty(live, T::kDimsDefinitions);
    CRecord* liveUvas = live->GetSubRecord(T::kDimsUniverses);
    CRecord* freshUvas = fresh->GetSubRecord(T::kDimsUniverses);
    // The universe table's record stays and only its list is exchanged. When either tree lacks the
    // table, the live one is left alone.
    if (liveUvas && freshUvas) {
        CRecordRef uvas(&live->Slot(T::kDimsUniverses).record);
        Empty(uvas, CUvAdTypes::kUvasList);
        MoveAll(freshUvas, uvas, CUvAdTypes::kUvasList);
    }
    (void)live.SetUInt(nullptr, T::kDimsDivision, fresh->GetUInt(T::kDimsDivision));
    // The view mode and the canvas size are not taken from the file: the first keeps its current
    // value and the second is computed.
    for (uint32_t f : {T::kDimsAutoDivision, T::kDimsStretch, T::kDimsSoft, T::kDimsDotGap, T::kDimsSacn})
        (void)live.SetByte(nullptr, f, fresh->GetByte(f));
    MoveAll(fresh, live, T::kDimsDevices);
    MoveAll(fresh, live, T::kDimsDefinitions);
    // The moved devices, definitions and universes now belong to the live tree, so this frees only
    // what was left behind.
    CRecord::Delete(fresh);

    // The embedded definitions into the store, last first; the library's own ones win.
    std::string differing;
    // The count is read anew each round because every removal shortens the array. The break on
    // null prevents an endless loop when a removal fails.
    while (uint32_t n = live->ArrayCount(T::kDimsDefinitions)) {
        CRecord* def = live.RemoveRecord(nullptr, T::kDimsDefinitions, n - 1);
        if (!def) break;
        const uint32_t columns = def->GetUInt(T::kDidfColumns), rows = def->GetUInt(T::kDidfRows);
        // A definition without dots, or with a side above kMaxDots, is dropped before it can reach
        // the store. A device naming it then finds a definition only if the store has one of that
        // name.
        if (columns == 0 || rows == 0 || columns > CDimDefStore::kMaxDots || rows > CDimDefStore::kMaxDots) {
            CRecord::Delete(def);
            continue;
        }
        // Compared before def is handed to the store, after which it is not touched here. The
        // names are gathered as "A", "B" for a single message at the end.
        const CRecord* have = mDefs->Find(def->GetString(T::kDidfName).CStr());
        if (have && !SameDefinition(have, def)) {
            if (!differing.empty()) differing += ", ";
            differing += std::string("\"") + def->GetString(T::kDidfName).CStr() + "\"";
        }
        (void)mDefs->AddEmbedded(def);
    }
    // The old steps belong to the contents just replaced.
    mUndo.Clear();
    mLastFile = path;
    // Read from the copy an interrupted save kept: the file itself still needs that save.
    mDims.SetModified(recovery == plat::SaveRecovery::kFromCopy);
    // For a recovered layout the baseline stays empty. Its own text would equal the current one
    // and make IsDirty answer false despite the flag.
    mSavedText = recovery == plat::SaveRecovery::kFromCopy ? std::string() : LayoutText();
    UpdateTitle();
    if (!differing.empty()) ReportDiffering(differing);
    return true;
}

// True only when the file was written. A refusal or failure keeps the path and the baseline, so
// the layout is as dirty as before.
bool CDimInstruments::Save(const std::string& path) {
    PLAT_DCHECK_MAIN_THREAD();
    struct stat st;
    // Asks only for an existing regular file with no write bit at all: 0444 & 0222 is 0 and asks,
    // 0644 & 0222 is 0200 and does not.
    if (!path.empty() && ::stat(plat::SaveTarget(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & 0222) == 0) {
        const std::string ask =
            "The dimmer layout \"" + path + "\" is read-only. Replace it with this layout?";
        // Without a confirm dialog the answer is no, and the file stays.
        if (!DimDialogs().askConfirm || !DimDialogs().askConfirm(LString(ask.c_str()))) return false;
    }
    // Taken before the embedded definitions are rebuilt, as that changes the tree without being an
    // edit by the user.
    const bool wasDirty = IsDirty();
    CRecordRef live = mDims.RootRef();
    // The embedded definitions are rebuilt on each save, so the file carries just those its
    // devices use, as the store has them now.
    Empty(live, T::kDimsDefinitions);
    std::unordered_set<std::string> copied;
    const LString* previous = nullptr;
    for (uint32_t i = 0; i < live->ArrayCount(T::kDimsDevices); ++i) {
        const LString& name = live->GetElement(T::kDimsDevices, i)->GetString(T::kDidvDefinition);
        // A shortcut for runs of one definition; the set catches the rest. For devices A, A, B, A
        // the second A stops here and the last one at the set, so A and B are copied once each.
        if (previous && std::strcmp(previous->CStr(), name.CStr()) == 0) continue;
        previous = &name;
        if (!copied.insert(name.CStr()).second) continue;
        const CRecord* def = mDefs->Find(name.CStr());
        // A name the store does not know embeds nothing; the device keeps the name and is saved
        // with it.
        if (!def) continue;
        // A clone, since the store keeps its own record.
        if (CRecord* copy = CRecord::Clone(def, nullptr))
            (void)live.InsertRecord(nullptr, T::kDimsDefinitions, CRecordRef::kAppend, copy);
    }
    if (!path.empty()) (void)plat::RemoveStaleTemporaries(path);
    // Preset for the empty path, which skips the write and would otherwise have no error to
    // report.
    int error = EINVAL;
    if (path.empty() || !WriteXmlDocumentFile(path.c_str(), live.Get(), &error)) {
        mDims.SetModified(wasDirty);
        const std::string text =
            "The dimmer layout \"" + path + "\" cannot be saved: " + plat::SaveFailedText(path, error);
        if (DimDialogs().showMessage) DimDialogs().showMessage(LString(text.c_str()));
        return false;
    }
    // The file was written although an error came back, so the user is told and the save still
    // counts.
    if (error && DimDialogs().showMessage)
        DimDialogs().showMessage(LString(plat::SavedWithErrorText("The dimmer layout", path, error).c_str()));
    mLastFile = path;
    mDims.SetModified(false);
    // The text just written becomes the new baseline for IsDirty.
    mSavedText = LayoutText();
    UpdateTitle();
    return true;
}

// Falls back to asking for a path when there is none yet, and also when saving to the known one
// failed or was declined.
bool CDimInstruments::Save() {
    if (!mLastFile.empty() && Save(mLastFile)) return true;
    return SaveAs();
}

bool CDimInstruments::SaveAs() {
    std::string start = mLastFile;
    // Never saved: as a new show, Documents and a default name with the layout's extension.
    if (start.empty())
        start =
            CMacFileU::PathFromLFsSpec(CDocPathHolder(LString("untitled.obdim"), nullptr, nullptr).SavePath())
                .CStr();
    std::string chosen;
    // Cancelling, or having no dialog, leaves the file and the remembered path as they are.
    if (!DimDialogs().askSavePath || !DimDialogs().askSavePath(start, chosen) || chosen.empty()) return false;
    return Save(chosen);
}

// The save question comes first, so a cancel there stops before a file is chosen. Load reports its
// own failures, so its result is not needed here.
void CDimInstruments::Open() {
    if (!AskToSave(0)) return;
    std::string chosen;
    if (!DimDialogs().askOpenPath || !DimDialogs().askOpenPath(mLastFile, chosen) || chosen.empty()) return;
    (void)Load(chosen);
}

// ---- canvas

uint32_t CDimInstruments::AutoDivision(const CRecord* dims, const CDimDefStore& defs) {
    // p is the smallest distance between dots, from each device's size over its columns and rows.
    // A device 0.5 wide with 10 columns gives 0.05, and 0.2 high with 5 rows gives 0.04, so the
    // division is 2 / 0.04 = 50. Starting at 1 keeps the result at 2 or more.
    double p = 1;
    bool found = false;
    const uint32_t n = dims ? dims->ArrayCount(T::kDimsDevices) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        const CRecord* dev = dims->GetElement(T::kDimsDevices, i);
        const CRecord* def = defs.Find(dev->GetString(T::kDidvDefinition).CStr());
        // A device whose definition is unknown has no dot count and does not take part.
        if (!def) continue;
        found = true;
        // The test for zero guards the division that follows.
        if (const uint32_t c = def->GetUInt(T::kDidfColumns))
            p = std::min(p, double(dev->GetFloat(T::kDidvWidth)) / c);
        if (const uint32_t r = def->GetUInt(T::kDidfRows))
            p = std::min(p, double(dev->GetFloat(T::kDidvHeight)) / r);
    }
    // 500 serves when no device has a known definition, or when a size of zero or less leaves no
    // usable distance.
    if (!found || !(p > 0)) return 500;
    const double d = std::round(2.0 / p);
    // Limited before the cast, because converting a double beyond the range of uint32_t is
    // undefined.
    return d >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

// The longer side gets (gap + 1) * division pixels and the other follows the aspect. For 1920 by
// 1080, division 500 and gap 1 that is 1000 by 562, cut down from 562.5. With stretch both sides
// are 1000.
void CDimInstruments::CanvasSize(uint32_t aw, uint32_t ah, uint32_t division, uint32_t gap, bool stretch,
                                 uint32_t limit, uint32_t& width, uint32_t& height) {
    aw = std::max<uint32_t>(aw, 1);
    ah = std::max<uint32_t>(ah, 1);
    limit = std::max<uint32_t>(limit, 1);
    const uint64_t k = (uint64_t(gap) + 1) * division;
    const uint64_t m = std::max(aw, ah);
    auto side = [&](uint32_t a) -> uint64_t {
        // While k fits 32 bits the product fits 64. Beyond that doubles are used, capped at
        // 1.8e19, which is still below 2^64, so the cast stays defined.
        if (k <= 0xFFFFFFFFu) return uint64_t(a) * k / m;
        return static_cast<uint64_t>(std::min(std::floor(double(a) * double(k) / double(m)), 1.8e19));
    };
    // A division of 0 or a very narrow aspect would round a side down to 0; each side keeps at
    // least one pixel.
    uint64_t w = std::max<uint64_t>(side(aw), 1), h = std::max<uint64_t>(side(ah), 1);
    if (stretch) w = h = std::max(w, h);
    // Each side is limited by itself, so a canvas over the limit can lose its aspect.
    width = static_cast<uint32_t>(std::min<uint64_t>(w, limit));
    height = static_cast<uint32_t>(std::min<uint64_t>(h, limit));
}

// Only notes that the size is out of date. The timer is not restarted while it runs, so a burst of
// changes leads to one computation when Handle gets the expiry.
void CDimInstruments::CanvasStale() {
    mCanvasStale = true;
    if (!mCanvasTimer.IsRunning()) mCanvasTimer.StartOnce(0, 0);
}

// Does pending work at once, for callers that cannot wait for the timer; does nothing when the
// size is current.
void CDimInstruments::UpdateCanvas() {
    if (mCanvasStale) ComputeCanvas();
}

// Clears the mark and stops the timer first, so a direct call also settles whatever was pending.
void CDimInstruments::ComputeCanvas() {
    mCanvasStale = false;
    mCanvasTimer.Stop();
    CRecordRef live = mDims.RootRef();
    if (!live) return;
    // The writes below raise change events for the same record. With this flag OnDimsChange
    // ignores them, so the new division does not mark the canvas stale again.
    mComputing = true;
    uint32_t division = live->GetUInt(T::kDimsDivision);
    if (live->GetByte(T::kDimsAutoDivision)) {
        const uint32_t automatic = AutoDivision(live.Get(), *mDefs);
        if (automatic != division) {
            // The derived division is no edit, so the modified state from before the write is put
            // back.
            const bool wasDirty = IsDirty();
            (void)live.SetUInt(nullptr, T::kDimsDivision, automatic);
            mDims.SetModified(wasDirty);
            division = automatic;
        }
    }
    uint32_t w = 1, h = 1;
    CanvasSize(mAspectWidth, mAspectHeight, division, live->GetByte(T::kDimsDotGap),
               live->GetByte(T::kDimsStretch) != 0, kMaxCanvasSide, w, h);
    mOutput->Resize(w, h);
    // The output may settle on another size than the one asked for, and its size is then the true
    // one. If it reports a zero side, the computed size stands.
    if (mOutput->CanvasWidth() && mOutput->CanvasHeight()) {
        w = mOutput->CanvasWidth();
        h = mOutput->CanvasHeight();
    }
    mCanvasWidth = w;
    mCanvasHeight = h;
    // Both sides go into one value, width in the upper 32 bits, so a reader cannot pair a new
    // width with an old height.
    mCanvasShared.store((uint64_t(w) << 32) | h);
    (void)live.SetUInt(nullptr, T::kDimsCanvasWidth, w);
    (void)live.SetUInt(nullptr, T::kDimsCanvasHeight, h);
    mComputing = false;
}

void CDimInstruments::DimsChanged(void* self, const SRecordEvent* event) {
    static_cast<CDimInstruments*>(self)->OnDimsChange(*event);
}

// Sorts events into those that affect the canvas, which only mark it stale, and the protocol
// switch, which is passed to the universe window.
void CDimInstruments::OnDimsChange(const SRecordEvent& event) {
    if (mComputing) return;
    CRecord* root = mDims.Root();
    CRecord* r = event.record.Get();
    if (!root || !r) return;
    if (r == root) {
        switch (event.field) {
            // These are the root's inputs to ComputeCanvas; a new field that affects the size must
            // be added here.
            case T::kDimsDivision:
            case T::kDimsAutoDivision:
            case T::kDimsStretch:
            case T::kDimsDotGap:
            case T::kDimsDevices:
                CanvasStale();
                break;
            case T::kDimsSacn:
                if (mUvAdWindow) mUvAdWindow->SetSacn(root->GetByte(T::kDimsSacn) != 0);
                break;
            default:
                break;
        }
        return;
    }
    // Of a device only the definition and the size count, since AutoDivision reads nothing else.
    // Moving or rotating one leaves the canvas alone.
    if (event.kind == SRecordEvent::kValueChanged && r->Parent() == root && r->Type() == T::Didv() &&
        (event.field == T::kDidvDefinition || event.field == T::kDidvWidth || event.field == T::kDidvHeight))
        CanvasStale();
}

void CDimInstruments::DefsChanged(void* self, const SRecordEvent* event) {
    auto* t = static_cast<CDimInstruments*>(self);
    CRecord* r = event->record.Get();
    // Changes to the store's root or to a definition's columns or rows can alter the automatic
    // division. Event kinds beyond kMoved are passed over.
    if (!r || event->kind > SRecordEvent::kMoved) return;
    if (r == t->mDefs->Root() ||
        (r->Type() == T::Didf() && (event->field == T::kDidfColumns || event->field == T::kDidfRows)))
        t->CanvasStale();
}

// ---- commands

void CDimInstruments::SetRootByte(uint32_t field, uint8_t value) {
    (void)mDims.RootRef().SetByte(nullptr, field, value);
}

// Made on first use and then reused; without a factory the command does nothing.
void CDimInstruments::ShowUniverseWindow() {
    CRecord* root = mDims.Root();
    if (!mUvAdWindow) {
        if (!gFactories.universeAddresses) return;
        SDimUvAdArgs args;
        args.upper = this;
        // Held in a member because the reference is made from this pointer's address and the
        // window outlives the call. RunSignalDialog can use a local, as its dialog ends before it
        // returns.
        mUvAdSet = Settings() ? UDimPrefs::UniverseAddressSet(Settings()) : nullptr;
        args.settings = CRecordRef(&mUvAdSet);
        args.dims = &mDims;
        args.uvas = root->GetSubRecord(T::kDimsUniverses);
        args.sacn = root->GetByte(T::kDimsSacn) != 0;
        mUvAdWindow = gFactories.universeAddresses(args);
        if (!mUvAdWindow) return;
    }
    // Set on every showing, so a reused window starts with the layout's current protocol.
    mUvAdWindow->SetSacn(root->GetByte(T::kDimsSacn) != 0);
    mUvAdWindow->Show();
    mUvAdWindow->Select();
}

// The dialog edits the stored timing itself, so a snapshot is taken first and written back if the
// user cancels. The comparison spares a write when nothing was changed.
void CDimInstruments::RunSignalDialog() {
    if (!DimDialogs().signalDialog || !Settings()) return;
    const UDimPrefs::DmxTiming before = UDimPrefs::GetDmxTiming(Settings());
    CRecord* set = UDimPrefs::DmxTimingSet(Settings());
    if (!set) return;
    const bool ok = DimDialogs().signalDialog(this, CRecordRef(&set));
    if (!ok && !(UDimPrefs::GetDmxTiming(Settings()) == before)) UDimPrefs::SetDmxTiming(Settings(), before);
}

void CDimInstruments::RunAddDevices() {
    if (!DimDialogs().addDevices) return;
    // Works on a copy, so a cancelled dialog leaves the remembered values alone.
    UDimArrange::AddValues values = AddValues();
    // The remembered definition may be absent from this store; the dialog then starts without one.
    if (!mDefs->Find(values.name.CStr())) values.name = LString();
    if (!DimDialogs().addDevices(this, mDefs.get(), mLibrary, values)) return;
    AddValues() = values;
    (void)UDimArrange::AddDevices(this, mDims.RootRef(), mDefs.get(), values);
}

// Enables what can run in the present state, so each condition here should agree with what the
// matching command needs.
void CDimInstruments::MenuReady(LMenuBar* bar) {
    if (!bar) return;
    CRecord* root = mDims.Root();
    const uint32_t devices = root->ArrayCount(T::kDimsDevices);
    const uint32_t selected = UDimArrange::SelectedCount(root);
    const uint8_t view = root->GetByte(T::kDimsViewMode);
    // Enables the command in either state and adds the mark only when it is on.
    auto check = [bar](const char* command, bool on) {
        bar->EnableCommand(command);
        if (on) bar->CheckCommand(command);
    };
    if (mUndo.CanUndo()) bar->EnableCommand("LStdCmd_Undo", mUndo.UndoText().CStr());
    if (mUndo.CanRedo()) bar->EnableCommand("LStdCmd_Redo", mUndo.RedoText().CStr());
    bar->EnableCommand("LStdCmd_Open");
    // Depends on IsDirty, which may write the whole layout as text, so Save is not offered after
    // an edit was taken back.
    if (IsDirty()) bar->EnableCommand("LStdCmd_Save");
    bar->EnableCommand("LStdCmd_SaveAs");
    // Arranging relates devices to each other and needs two selected; the align commands below
    // work from one.
    if (selected >= 2) {
        for (const char* c : {"cDimArr", "cDimArrMeanW", "cDimArrEvenW", "cDimArrAlgnL", "cDimArrAlgnR",
                              "cDimArrMeanH", "cDimArrEvenH", "cDimArrAlgnT", "cDimArrAlgnB"})
            bar->EnableCommand(c);
    }
    if (selected >= 1)
        for (const char* c : {"cDimAlign", "cDimAlDot", "cDimAlGrp", "cDimAlSqr"}) bar->EnableCommand(c);
    check("cDimAsn", view == 0);
    check("cDimLyo", view == 1);
    if (devices >= 2) bar->EnableCommand("cDimSortCh");
    const CRecordRef settings = Settings();
    check("cDimShowDotBnd", settings && UDimPrefs::GetDotBounds(settings));
    check("cDimAutoDiv", root->GetByte(T::kDimsAutoDivision) != 0);
    // The unit of the position and size fields can be switched only in layout mode.
    if (view == 1) check("cDimLyoDiv", settings && UDimPrefs::GetLayoutInPixels(settings));
    if (DimDialogs().addDevices) bar->EnableCommand("cDimDevAdd");
    if (mDefEditor) bar->EnableCommand("cDimDefEdit");
    check("cDimSoft", root->GetByte(T::kDimsSoft) != 0);
    check("cDimStretch", root->GetByte(T::kDimsStretch) != 0);
    const uint8_t gap = root->GetByte(T::kDimsDotGap);
    check("cDimGap0", gap == 0);
    check("cDimGap1", gap == 1);
    check("cDimGap2", gap == 2);
    // Offered when the window exists or can still be made.
    if (mUvAdWindow || gFactories.universeAddresses) bar->EnableCommand("cDimUvAd");
    check("cDimArtNet", root->GetByte(T::kDimsSacn) == 0);
    check("cDimSACN", root->GetByte(T::kDimsSacn) != 0);
    if (DimDialogs().signalDialog && settings) bar->EnableCommand("cDimDmxSig");
}

// True means the command was recognised, not that it had an effect: a cancelled save or an undo
// with no step left is handled too. The three groups are tried in turn and each answers false for
// a name it does not know.
bool CDimInstruments::DoCommand(const LString& command) {
    const std::string c = command.CStr();
    if (c == "LStdCmd_Undo" || c == "LStdCmd_Redo")
        return mUndo.HandleCommand(LMsgId(command.CStr())) || true;
    if (c == "LStdCmd_Open") {
        Open();
        return true;
    }
    if (c == "LStdCmd_Save") {
        (void)Save();
        return true;
    }
    if (c == "LStdCmd_SaveAs") {
        (void)SaveAs();
        return true;
    }
    return DoArrangeCommand(c) || DoViewCommand(c) || DoWindowCommand(c);
}

// Arranging, aligning and sorting the dots, and the view mode.
bool CDimInstruments::DoArrangeCommand(const std::string& c) {
    CRecordRef live = mDims.RootRef();
    static const struct {
        const char* command;
        UDimArrange::Arrange what;
    } kArrange[] = {
        {"cDimArrMeanW", UDimArrange::kMeanWidth},  {"cDimArrEvenW", UDimArrange::kEvenWidth},
        {"cDimArrAlgnL", UDimArrange::kAlignLeft},  {"cDimArrAlgnR", UDimArrange::kAlignRight},
        {"cDimArrMeanH", UDimArrange::kMeanHeight}, {"cDimArrEvenH", UDimArrange::kEvenHeight},
        {"cDimArrAlgnT", UDimArrange::kAlignTop},   {"cDimArrAlgnB", UDimArrange::kAlignBottom},
    };
    for (const auto& a : kArrange) {
        if (c == a.command) {
            (void)UDimArrange::DoArrange(this, live, a.what);
            return true;
        }
    }
    // Taken as handled without any work; the commands in the table above do the arranging.
    if (c == "cDimArr") return true;
    if (c == "cDimAlign" || c == "cDimAlDot" || c == "cDimAlGrp") {
        // Snapping and grouping use the canvas size in pixels, so a pending change must be
        // computed first. cDimAlign and cDimAlDot share Snap and differ only in its last argument.
        UpdateCanvas();
        if (c == "cDimAlGrp")
            (void)UDimArrange::Group(this, live, mDefs.get(), mCanvasWidth, mCanvasHeight);
        else
            (void)UDimArrange::Snap(this, live, mDefs.get(), mCanvasWidth, mCanvasHeight, c == "cDimAlDot");
        return true;
    }
    if (c == "cDimAlSqr") {
        (void)UDimArrange::Square(this, live);
        return true;
    }
    if (c == "cDimAsn" || c == "cDimLyo") {
        // Set without an undo step, like the other root settings changed through SetRootByte.
        SetRootByte(T::kDimsViewMode, c == "cDimLyo" ? 1 : 0);
        return true;
    }
    if (c == "cDimSortCh") {
        (void)UDimArrange::SortByChannel(this, live);
        return true;
    }
    return false;
}

// The layout's display and output settings.
bool CDimInstruments::DoViewCommand(const std::string& c) {
    CRecordRef live = mDims.RootRef();
    CRecord* root = live.Get();
    const CRecordRef settings = Settings();
    if (c == "cDimShowDotBnd") {
        // Kept in the settings, not in the layout, so toggling it does not make the layout dirty;
        // the same holds for cDimLyoDiv.
        if (settings) UDimPrefs::SetDotBounds(settings, !UDimPrefs::GetDotBounds(settings));
        return true;
    }
    if (c == "cDimLyoDiv") {
        if (settings) UDimPrefs::SetLayoutInPixels(settings, !UDimPrefs::GetLayoutInPixels(settings));
        return true;
    }
    if (c == "cDimAutoDiv") {
        // Either way the change marks the canvas stale. Switching off leaves the last automatic
        // division in place as the fixed one.
        SetRootByte(T::kDimsAutoDivision, root->GetByte(T::kDimsAutoDivision) ? 0 : 1);
        return true;
    }
    if (c == "cDimSoft") {
        SetRootByte(T::kDimsSoft, root->GetByte(T::kDimsSoft) ? 0 : 1);
        return true;
    }
    if (c == "cDimStretch") {
        SetRootByte(T::kDimsStretch, root->GetByte(T::kDimsStretch) ? 0 : 1);
        return true;
    }
    if (c == "cDimGap0" || c == "cDimGap1" || c == "cDimGap2") {
        // The last character is the value: "cDimGap2" gives 2. This works for single digits only.
        SetRootByte(T::kDimsDotGap, static_cast<uint8_t>(c.back() - '0'));
        return true;
    }
    if (c == "cDimArtNet" || c == "cDimSACN") {
        // 0 stands for Art-Net and 1 for sACN; an open universe window learns of it through
        // OnDimsChange.
        SetRootByte(T::kDimsSacn, c == "cDimSACN" ? 1 : 0);
        return true;
    }
    return false;
}

// The dialogs and windows of the instruments.
bool CDimInstruments::DoWindowCommand(const std::string& c) {
    if (c == "cDimDevAdd") {
        RunAddDevices();
        return true;
    }
    if (c == "cDimDefEdit") {
        // Without an editor the command is still taken as handled.
        if (mDefEditor) mDefEditor->Open();
        return true;
    }
    if (c == "cDimUvAd") {
        ShowUniverseWindow();
        return true;
    }
    if (c == "cDimDmxSig") {
        RunSignalDialog();
        return true;
    }
    return false;
}

// Undo sees each message first. What is not consumed here goes on to LHandler, including menu
// commands that DoCommand does not know.
LMessage CDimInstruments::Handle(const LMessage& msg) {
    if (mUndo.HandleMessage(msg)) return LMessage();
    // The sender is compared too, so the expiry of another timer is passed on.
    if (msg.Is(LTimer_Expire) && msg.sender == &mCanvasTimer) {
        UpdateCanvas();
        return LMessage();
    }
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        MenuReady(static_cast<LMenuBar*>(msg.sender));
        // Passed on after its own commands are enabled, so the handlers above can enable theirs.
        return LHandler::Handle(msg);
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender) {
        const LString command = static_cast<LMenuItem*>(msg.sender)->GetFirstCommand();
        if (DoCommand(command)) return LMessage();
    }
    return LHandler::Handle(msg);
}
