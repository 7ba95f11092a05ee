/*
 * Shows the document's current scene list as rows and turns typing, drags, menu commands and
 * function keys into changes or requests on the scene records. An edit writes to a record, and the
 * change event that follows comes back through OnRecordChange, which updates rows, marker line and
 * hot keys. During an edit of several records BeginBulk and EndBulk hold that reaction back, then
 * rebuild the rows once. Cells know a row number, not a record, so scenes are looked up afresh
 * through SceneAt. A press on a cell's button starts a timer in the list: releasing recalls the
 * scene, holding opens the key menu.
 */
#include "Orbilume/CSources/Editors/CSceneList.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "Common/Container/CArray.h"
#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/CSimpleMessageDialog.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/CStateButton.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPaint.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LTextStyle.h"
#include "Lib3/LSources/Mac/CDragScrap.h"
#include "Lib3/LSources/Mac/CRecordRowDrag.h"
#include "Lib3/LSources/Mac/HotKeyRegistry.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Lib3/LSources/Mac/UListScrap.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Editors/CMoveTimeDlg.h"
#include "Orbilume/CSources/TimecodeUI/CTimecodeEdit.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

constexpr const char* kScrapName = "lumetra.scraptype.orbilume.scene";
constexpr const char* kKeyMenu = "SCNKEY";
constexpr const char* kStrings = "SCENELIST";
constexpr uint32_t kSceneTimeCode = 100;
// Upper end of the fade knob; Bind and the fade handler clamp to it too, so display and stored
// edits share one limit.
constexpr float kMaxFade = 99.9f;

// When set, these replace the real key menu, question box and time dialog; null runs the real
// ones. They are shared by the whole file, so a runner set once serves every list.
CSceneList::KeyMenuRunner gKeyMenuRunner = nullptr;
CSceneList::ConfirmRunner gConfirmRunner = nullptr;
CSceneList::TimeDialogRunner gTimeDialogRunner = nullptr;

// Null when the row has no cell. The cast holds because CreateCellPane makes nothing but
// CSceneCell panes.
CStateButton* RecallButtonAt(CSceneList* list, int32_t row) {
    CCellRef ref(list, {0, row}, true);
    auto* cell = static_cast<CSceneCell*>(ref.Pane());
    return cell ? cell->RecallButton() : nullptr;
}

// Every key can be chosen.
void ReadyKeyMenu(LMenu& menu) {
    menu.ResetItemStates();
    menu.EnableAllItems();
}

// Falls back to the list itself as the anchor when the row has no button. PopKeyMenu takes a null
// result as nothing chosen.
LMenuItem* PopupAtButton(CSceneList* list, LMenu* menu, int32_t row) {
    CStateButton* button = RecallButtonAt(list, row);
    LPane* at = button ? static_cast<LPane*>(button) : list;
    return LMenu::PopUp(at, menu, LMenu::Readying::By(&ReadyKeyMenu));
}

// Only a result of 1 counts as consent; any other way of closing the box leaves both keys as they
// were.
bool AskConflict(const LString& text) {
    CSimpleMessageDialog box(nullptr, nullptr);
    return box.Run(text, 0, true) == 1;
}

// Lets a stored "f5" conflict with "F5". The bytes go through unsigned char because tolower is
// undefined for negative values other than EOF, which a plain char above 127 could become.
bool EqualNoCase(const LString& a, const LString& b) {
    if (a.Length() != b.Length()) return false;
    for (uint32_t i = 0; i < a.Length(); ++i) {
        const auto x = static_cast<unsigned char>(a.CStr()[i]), y = static_cast<unsigned char>(b.CStr()[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// The cells of rows [lo, hi) of the sorted runs, joined in halves so each union meets a region of
// like size.
CRgn RunsRgn(const std::vector<CLRect>& runs, size_t lo, size_t hi) {
    // The range must hold at least one run: with lo equal to hi the split would give the same
    // empty range again and never end. SelectRows therefore handles the empty case itself.
    if (hi - lo == 1) return CRgn(runs[lo]);
    const size_t mid = lo + (hi - lo) / 2;
    CRgn out = RunsRgn(runs, lo, mid);
    out |= RunsRgn(runs, mid, hi);
    return out;
}

// Without preferences the answer is false, so a time edit moves just the one scene.
bool RippleOn() {
    const CAppPrefs* prefs = CAppPrefs::Get();
    return prefs && prefs->Root() && prefs->Root()->GetBool(CAppPrefs::kPrefRippleTimes);
}

}  // namespace

void CSceneList::SetKeyMenuRunner(KeyMenuRunner runner) {
    gKeyMenuRunner = runner;
}

void CSceneList::SetConfirmRunner(ConfirmRunner runner) {
    gConfirmRunner = runner;
}

void CSceneList::SetTimeDialogRunner(TimeDialogRunner runner) {
    gTimeDialogRunner = runner;
}

// The constructor registers this type and the drop handler asks for it again, so both must come
// from here.
LScrapType CSceneList::ScrapType() {
    return LScrapType{LString(kScrapName), 0};
}

// NaN and negative input, minus infinity included, give 0; plus infinity and anything above the
// limit give kMaxTime. Times are clamped on reading as well as before storing, so the arithmetic
// on them works with finite values in range.
float CSceneList::ClampTime(float seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return std::isinf(seconds) && seconds > 0 ? kMaxTime : 0.0f;
    return std::min(seconds, kMaxTime);
}

// Bit n - 1 stands for Fn: "F1" gives 1, "f12" gives 1 << 11. "F0", "F05", "F13" and an empty key
// give 0, which CountKeys takes as no key at all.
uint32_t CSceneList::KeyBit(const LString& key) {
    const uint32_t length = key.Length();
    // "F" and one or two digits, no leading zero: F1..F12 only.
    if (length < 2 || length > 3) return 0;
    const char* s = key.CStr();
    if (s[0] != 'F' && s[0] != 'f') return 0;
    if (s[1] < '1' || s[1] > '9') return 0;
    uint32_t n = uint32_t(s[1] - '0');
    if (length == 3) {
        if (s[2] < '0' || s[2] > '9') return 0;
        n = n * 10 + uint32_t(s[2] - '0');
    }
    return n >= 1 && n <= kMaxKey ? 1u << (n - 1) : 0;
}

// A null registry means the shared one. ResetRows comes last because it needs the document and the
// registry in place to build the rows and register the hot keys.
CSceneList::CSceneList(LPane* owner, CDocModelHolder* doc, HotKeyRegistry* hotKeys)
    // Rows move only inside the list: other lists' and programs' scenes are not taken.
    : CRecordListPane(owner, ScrapType(), Edits::kDragOnly, 1),
      fDoc(doc),
      fHotKeys(hotKeys ? hotKeys : &HotKeyRegistry::Shared()) {
    SetBackColor(LColor::System(1));
    fKeyMenu = std::make_unique<LMenu>(this, SRsrcRequest(kKeyMenu));
    if (fDoc) Follow(fDoc->Observers());
    ResetRows();
}

// The hot key callback gets this list as a bare context pointer, so the registrations must go
// before the object does. The hold timer stops first, so that it cannot ask for the key menu
// during teardown.
CSceneList::~CSceneList() {
    fHoldTimer.Stop();
    EndList();
    fHotKeys->Unregister(0, 0, this, &CSceneList::HotKeyFired, true);
    fKeyMenu.reset();
}

CRecordRef CSceneList::ScenesRef() const {
    return fDoc ? fDoc->Scenes() : CRecordRef();
}

// Sets owner and field to the record and array field that hold the shown scenes. On false the two
// must not be used. The list shown can change, so callers ask again rather than keep the pair.
bool CSceneList::CurrentList(CRecord*& owner, uint32_t& field) const {
    const CRecord* scns = fDoc ? fDoc->Scenes().Get() : nullptr;
    return scns && UDocModel::GetCurrentSceneList(scns, owner, field);
}

bool CSceneList::IsTimeMode() const {
    const CRecord* scns = fDoc ? fDoc->Scenes().Get() : nullptr;
    return scns && scns->GetBool(T::kScnsTimeLine);
}

// Null for a negative row or when there is no current list, so callers can pass -1 from
// TopSelectedRow or a row remembered from an earlier event and just test the result.
CRecord* CSceneList::SceneAt(int32_t row) const {
    CRecord* owner;
    uint32_t field;
    if (row < 0 || !CurrentList(owner, field)) return nullptr;
    return owner->GetElement(field, static_cast<uint32_t>(row));
}

float CSceneList::SceneTime(int32_t row) const {
    const CRecord* scene = SceneAt(row);
    return scene ? ClampTime(scene->GetFloat(T::kScneTime)) : 0.0f;
}

// Rebuilds everything from the records: row count, marker, cells and hot keys. No current list
// counts as zero rows. The marker may equal the count, which puts it below the last row.
void CSceneList::ResetRows() {
    ResetFocusRecords();
    CRecord* owner;
    uint32_t field;
    const int32_t count = CurrentList(owner, field) ? static_cast<int32_t>(owner->ArrayCount(field)) : 0;
    SetGridSize(1, count);
    fMarker = std::min<uint32_t>(fMarker, static_cast<uint32_t>(count));
    RefreshAllCells();
    RebuildHotKeys();
}

// Bulk sections nest, and only the outermost end does any work. If no event touched the list in
// between, the rows stay as they are.
void CSceneList::EndBulk() {
    if (fBulk == 0 || --fBulk > 0 || !fBulkChanged) return;
    fBulkChanged = false;
    ResetRows();
}

// Joins neighbouring rows into runs before building the region: 1, 2, 3, 7 become [1, 4) and [7,
// 8). Rows outside the grid are skipped. Ascending input gives the fewest runs.
void CSceneList::SelectRows(const std::vector<int32_t>& rows) {
    std::vector<CLRect> runs;
    for (const int32_t r : rows) {
        if (r < 0 || r >= Rows()) continue;
        if (!runs.empty() && runs.back().bottom == r)
            ++runs.back().bottom;
        else
            runs.push_back(CLRect{0, r, 1, r + 1});
    }
    SetSelection(runs.empty() ? CRgn() : RunsRgn(runs, 0, runs.size()));
}

// Returns ascending rows without duplicates: each rectangle starts no earlier than the row after
// the last one taken, and is cut to the grid. Callers count on the order when they delete from the
// back.
std::vector<int32_t> CSceneList::SelectedRows() const {
    // One column: the region's rectangles come a band each, top down.
    CArray<CLRect> rects;
    Selection().GetRects(rects);
    std::vector<int32_t> rows;
    for (const CLRect& r : rects)
        for (int32_t row = std::max({r.top, 0, rows.empty() ? 0 : rows.back() + 1});
             row < std::min(r.bottom, Rows()); ++row)
            rows.push_back(row);
    return rows;
}

// The marker line lies on the upper edge of row fMarker, three units high from top - 1 to top + 2.
// SetMarker computes the same band for its invalidation, so the two must change together.
void CSceneList::DrawOverCells(LDrawContext& ctx) {
    if (!IsTimeMode()) return;
    const int32_t top = CellRect({0, static_cast<int32_t>(fMarker)}).top;
    const CLRect band{Bounds().left, top - 1, Bounds().right, top + 2};
    LPaint(CRgn(band), LColor(LRGB(0, 255, 0), 0)).Fill(ctx);
}

// Both bands are invalidated, the old one before fMarker changes, so the former line is erased and
// the new one drawn. The early return also makes it harmless that StepMarker sets the marker and
// the record's event may set it again.
void CSceneList::SetMarker(uint32_t marker) {
    if (marker == fMarker) return;
    auto band = [this](uint32_t m) {
        const int32_t top = CellRect({0, static_cast<int32_t>(m)}).top;
        return CRgn(CLRect{Bounds().left, top - 1, Bounds().right, top + 2});
    };
    const CRgn old = band(fMarker);
    fMarker = marker;
    Invalidate(old, old);
    const CRgn now = band(fMarker);
    Invalidate(now, now);
}

CTabFocusPane* CSceneList::CreateCellPane() {
    return new CSceneCell(this);
}

// Refusing a row without a scene keeps a cell from being bound to data that is not there.
bool CSceneList::BindCell(LPane* pane, const CLPoint& cell) {
    if (cell.x != 0 || !SceneAt(cell.y)) return false;
    static_cast<CSceneCell*>(pane)->Bind(cell.y);
    return true;
}

// The row is revealed before its cell is fetched, and the cell may still be null, in which case
// the row is selected without starting an edit.
void CSceneList::SelectAndEditRow(int32_t row) {
    if (row < 0 || row >= Rows()) return;
    SelectCell({0, row});
    RevealCell({0, row});
    CCellRef ref(this, {0, row}, false);
    auto* cell = static_cast<CSceneCell*>(ref.Pane());
    if (cell && cell->NameField()) {
        cell->NameField()->Activate();
        cell->NameField()->SelectAll();
    }
}

void CSceneList::RecallRow(int32_t row) {
    if (!SceneAt(row)) return;
    UDocScenes::SelectScene(ScenesRef(), static_cast<uint32_t>(row), -1.0f, -1.0f);
}

void CSceneList::GoToRow(int32_t row) {
    CRecordRef scns = ScenesRef();
    if (!scns || !SceneAt(row)) return;
    UDocScenes::RequestGoToScene(scns, static_cast<uint32_t>(row));
}

// The marker stands just below the scene it recalls: stepping from 2 to 3 recalls row 2, and
// stepping to 0 recalls nothing. The sum is done in 64 bits because 0 - 1 in unsigned arithmetic
// would wrap to a huge marker instead of clamping to 0. At either end nothing is sent.
void CSceneList::StepMarker(int32_t step) {
    const int64_t wanted = int64_t{fMarker} + step;
    const uint32_t marker = static_cast<uint32_t>(std::clamp<int64_t>(wanted, 0, Rows()));
    if (marker == fMarker) return;
    CRecordRef scns = ScenesRef();
    if (scns) UDocScenes::RequestLocateScene(scns, marker);
    SetMarker(marker);
    if (marker > 0) {
        RecallRow(static_cast<int32_t>(marker) - 1);
        RevealCell({0, static_cast<int32_t>(marker) - 1});
    }
}

// Takes ownership of the records and returns how many went in. A move inserts the dropped records
// and deletes the selected originals, all in one undo group; a copy only inserts. The row is the
// insertion point as it was before any deletion.
uint32_t CSceneList::DropScenes(const std::vector<CRecord*>& records, uint32_t row, bool move) {
    CRecord* owner;
    uint32_t field;
    if (!CurrentList(owner, field)) {
        for (CRecord* r : records) CRecord::Delete(r);
        return 0;
    }
    // Read before the first deletion, while the selection still names the rows being dragged.
    const std::vector<int32_t> moved = move ? SelectedRows() : std::vector<int32_t>();
    BeginBulk();
    void* group = CRecordUndo::BeginGroup(this, LString(move ? "Move Scenes" : "Add Scenes"));
    const uint32_t before = row;
    // Going from the bottom up keeps the remaining row numbers valid. Each original above the
    // insertion point pulls it up by one: rows 1 and 3 dropped at row 5 end up at row 3.
    for (auto r = moved.rbegin(); r != moved.rend(); ++r) {
        CRecordRef(&owner).DeleteElement(this, field, static_cast<uint32_t>(*r));
        if (static_cast<uint32_t>(*r) < before) --row;
    }
    const uint32_t count = owner->ArrayCount(field);
    row = std::min(row, count);
    auto timeOf = [](const CRecord* s) { return ClampTime(s->GetFloat(T::kScneTime)); };
    // The neighbours are read after the originals are gone, so a moved scene cannot limit itself.
    // At the top the lower bound is 0, at the end the upper bound is kMaxTime.
    const float prev = row > 0 ? timeOf(owner->GetElement(field, row - 1)) : 0.0f;
    const float next = row < count ? timeOf(owner->GetElement(field, row)) : kMaxTime;
    float first = 0;
    bool haveFirst = false;
    uint32_t at = row;
    for (CRecord* scene : records) {
        if (!scene || !scene->IsOfType(T::kDomain, T::kSCNE)) {
            CRecord::Delete(scene);
            continue;
        }
        const float own = ClampTime(scene->GetFloat(T::kScneTime));
        if (!haveFirst) {
            first = own;
            haveFirst = true;
        }
        // The block keeps its inner spacing but starts at the previous scene's time and stops at
        // the next one's. Scenes at 10, 11 and 15 dropped between 20 and 23 get 20, 21 and 23 (25
        // cut to 23). The slot is written directly since the record is not in the list yet.
        scene->Slot(T::kScneTime).f32 = std::min(own - first + prev, next);
        // A copy gives up its key, otherwise two scenes would claim the same function key. A moved
        // scene keeps its key, as its original has been deleted.
        if (!move) scene->StringSlot(T::kScneKey) = LString();
        if (CRecordRef(&owner).InsertRecord(this, field, at, scene)) ++at;
    }
    CRecordUndo::EndGroup(group);
    EndBulk();
    const uint32_t inserted = at - row;
    // Done after EndBulk, when the grid has its new row count. If a move removed originals but
    // nothing went in, the old selection would point at other scenes, so it is cleared.
    if (inserted > 0)
        SetSelection(CRgn(CLRect{0, static_cast<int32_t>(row), 1, static_cast<int32_t>(at)}));
    else if (!moved.empty())
        ClearSelection();
    return inserted;
}

// Without ripple just this scene changes and is sorted into its new place; with ripple the other
// scenes give way and the order stays the same.
void CSceneList::SetRowTime(int32_t row, float seconds) {
    CRecord* scene = SceneAt(row);
    CRecordRef scns = ScenesRef();
    if (!scene || !scns) return;
    const float t = ClampTime(seconds);
    if (!RippleOn()) {
        fLastRippleRow = -1;
        CRecordUndo::Named name("Scene Time Change");
        const uint32_t now = UDocScenes::SetSceneTimeSorted(scns, this, static_cast<uint32_t>(row), t);
        // The scene sorted to another row, so the focus follows it there and the user can go on
        // typing in the same scene's time.
        if (static_cast<int32_t>(now) != row) {
            RevealCell({0, static_cast<int32_t>(now)});
            CCellRef ref(this, {0, static_cast<int32_t>(now)}, false);
            auto* cell = static_cast<CSceneCell*>(ref.Pane());
            if (cell && cell->TimeField()) {
                cell->TimeField()->Activate();
                cell->TimeField()->SelectAll();
            }
        }
        return;
    }
    // Ripple: earlier scenes end no later than t, this and every later scene shift by d.
    const float d = t - ClampTime(scene->GetFloat(T::kScneTime));
    // Repeated ripple edits of one row ask to be merged in undo; another row, or an edit without
    // ripple, starts afresh.
    const uint32_t merge = fLastRippleRow == row ? CRecordRef::kMergeContinuous : 0;
    fLastRippleRow = row;
    BeginBulk();
    void* group = CRecordUndo::BeginGroup(this, LString("Scene Time Change"));
    for (int32_t r = 0; r < Rows(); ++r) {
        CRecord* s = SceneAt(r);
        if (!s) continue;
        const float old = ClampTime(s->GetFloat(T::kScneTime));
        // With times 5, 10, 20 and row 1 set to 4, d is -6: row 0 is pulled down to 4, row 1
        // becomes 4 and row 2 becomes 14.
        const float value = r < row ? std::min(old, t) : std::clamp(old + d, 0.0f, kMaxTime);
        // Compared with the raw stored value, not the clamped one, so a stored time out of range
        // is put right as well.
        if (value != s->GetFloat(T::kScneTime))
            (void)CRecordRef(&s).SetFloat(this, T::kScneTime, value, merge);
    }
    CRecordUndo::EndGroup(group);
    EndBulk();
}

// Starts at the top of the selection's bounds instead of row 0. Gives -1 when nothing inside the
// grid is selected.
int32_t CSceneList::TopSelectedRow() const {
    if (Selection().IsEmpty()) return -1;
    for (int32_t r = std::max(0, Selection().bounds().top); r < Rows(); ++r)
        if (IsSelected({0, r})) return r;
    return -1;
}

// Puts the topmost selected scene at the given time and shifts the others by the same amount:
// selected scenes at 10 and 20 moved to 15 become 15 and 25. Each result is clamped, so scenes
// pushed past a limit gather there. Returns false when nothing is to be moved.
bool CSceneList::MoveSelectedTimes(float seconds) {
    CRecordRef scns = ScenesRef();
    const int32_t top = TopSelectedRow();
    if (!scns || !SceneAt(top)) return false;
    const float d = ClampTime(seconds) - SceneTime(top);
    if (d == 0) return false;
    const std::vector<int32_t> before = SelectedRows();
    // Records are kept rather than rows, because each change may re-sort the list and leave the
    // collected row numbers stale.
    std::vector<CRecord*> chosen;
    for (const int32_t r : before)
        if (CRecord* scene = SceneAt(r)) chosen.push_back(scene);
    // Later first when moving later, earlier first when moving earlier, so none passes another.
    if (d > 0) std::reverse(chosen.begin(), chosen.end());
    CRecord* owner;
    uint32_t field;
    if (!CurrentList(owner, field)) return false;
    BeginBulk();
    void* group = CRecordUndo::BeginGroup(this, LString("Move Scenes in Time"));
    for (CRecord* scene : chosen) {
        // The present index, since the moves before this one may have shifted the scene. A
        // negative index means it is in no array any more.
        const int32_t row = scene->ArrayIndex();
        if (row < 0) continue;
        const float t = std::clamp(ClampTime(scene->GetFloat(T::kScneTime)) + d, 0.0f, kMaxTime);
        (void)UDocScenes::SetSceneTimeSorted(scns, this, static_cast<uint32_t>(row), t);
    }
    CRecordUndo::EndGroup(group);
    EndBulk();
    std::vector<int32_t> rows;
    for (CRecord* scene : chosen)
        if (scene->ArrayIndex() >= 0 && scene->Parent() == owner) rows.push_back(scene->ArrayIndex());
    std::sort(rows.begin(), rows.end());
    // The selection goes by rows, so it needs setting again only if the scenes now stand in other
    // places.
    if (rows != before) SelectRows(rows);
    return true;
}

void CSceneList::RunMoveTime() {
    const int32_t top = TopSelectedRow();
    if (!SceneAt(top)) return;
    CMoveTimeDlg dialog(this, nullptr);
    // The conversion drops fractions of a millisecond: 1.2345 s is shown as 1234. Comparing with
    // the value read back from the dialog keeps an unchanged OK from moving the scenes by that
    // lost fraction.
    dialog.SetMilliseconds(static_cast<int64_t>(double(SceneTime(top)) * 1000.0));
    const int64_t before = dialog.Milliseconds();
    // The list may be destroyed while the dialog runs, so the watch is asked before any member is
    // touched again.
    LHandlerWatch watch(this);
    const uint32_t result = gTimeDialogRunner ? gTimeDialogRunner(&dialog) : dialog.RunUntilResult();
    // Cancel, or OK with the time as it was shown: nothing moves.
    if (watch.IsGone() || result != 1 || dialog.Milliseconds() == before) return;
    (void)MoveSelectedTimes(static_cast<float>(dialog.Milliseconds()) / 1000.0f);
}

// Deletes from the last row up so that the rows still to go keep their numbers. One group makes it
// a single undo step.
void CSceneList::DeleteSelection() {
    CRecord* owner;
    uint32_t field;
    if (!CurrentList(owner, field) || Selection().IsEmpty()) return;
    const std::vector<int32_t> rows = SelectedRows();
    BeginBulk();
    void* group = CRecordUndo::BeginGroup(this, LString("Delete Scenes"));
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        CRecordRef(&owner).DeleteElement(this, field, static_cast<uint32_t>(*row));
    CRecordUndo::EndGroup(group);
    EndBulk();
    ClearSelection();
}

// Gives the scene a key, or none when the key is empty. If another row already has that key, the
// user is asked first, and on consent that row loses it, so that the key again names one scene.
void CSceneList::ChooseKey(int32_t row, const LString& key) {
    CRecord* scene = SceneAt(row);
    if (!scene) return;  // the list changed since the button was pressed
    int32_t other = -1;
    if (key.Length() > 0) {
        for (int32_t r = 0; r < Rows(); ++r) {
            const CRecord* s = SceneAt(r);
            if (r != row && s && EqualNoCase(s->GetString(T::kScneKey), key)) {
                other = r;
                break;
            }
        }
    }
    if (other >= 0) {
        const LStrListRsrcH strings{SRsrcRequest(kStrings)};
        const LString text = strings.GetString(0);
        LHandlerWatch watch(this);
        const bool ok = gConfirmRunner ? gConfirmRunner(text) : AskConflict(text);
        if (watch.IsGone() || !ok) return;
        // Looked up again because the list may have changed while the question was open, which
        // would leave the earlier pointer stale.
        scene = SceneAt(row);
        if (!scene) return;
    }
    // Taking the key from the other scene and giving it to this one undo together.
    void* group = CRecordUndo::BeginGroup(this, LString("Scene Key Change"));
    if (other >= 0) {
        CRecord* s = SceneAt(other);
        if (s) (void)CRecordRef(&s).SetString(this, T::kScneKey, LString());
    }
    (void)CRecordRef(&scene).SetString(this, T::kScneKey, key);
    CRecordUndo::EndGroup(group);
}

// Opens the key menu for the row whose button was held. The pending row is taken and cleared at
// once, so one press opens one menu at most.
void CSceneList::PopKeyMenu() {
    const int32_t row = fPendingKeyRow;
    fPendingKeyRow = -1;
    if (!SceneAt(row) || !fKeyMenu) return;
    ReadyKeyMenu(*fKeyMenu);
    // The hold was the menu's: the button lets go of the press, which the menu ends, so the next
    // press is a new one (and no late release recalls the row).
    if (CStateButton* button = RecallButtonAt(this, row)) button->EndPress();
    LHandlerWatch watch(this);
    LMenuItem* item =
        gKeyMenuRunner ? gKeyMenuRunner(this, fKeyMenu.get(), row) : PopupAtButton(this, fKeyMenu.get(), row);
    if (watch.IsGone() || !item) return;
    // The chosen item's text is stored as the key, so it has to read like "F5" for KeyBit to give
    // it a hot key. Other commands change nothing.
    const LString command = item->GetFirstCommand();
    if (command == LString("cScnKeyNone"))
        ChooseKey(row, LString());
    else if (command == LString("cScnKey"))
        ChooseKey(row, item->BaseText());
}

// Counts every key from scratch. The row limit matters when grid and records differ for a moment:
// only scenes with a row are counted.
void CSceneList::RebuildHotKeys() {
    std::fill(std::begin(fKeyCount), std::end(fKeyCount), 0u);
    CRecord* owner;
    uint32_t field;
    if (CurrentList(owner, field)) {
        const uint32_t count = std::min<uint32_t>(owner->ArrayCount(field), static_cast<uint32_t>(Rows()));
        for (uint32_t r = 0; r < count; ++r)
            if (const CRecord* s = owner->GetElement(field, r))
                CountKeys(KeyBit(s->GetString(T::kScneKey)), 1);
    }
    ApplyKeyCounts();
}

// Counts instead of flags, because two scenes can carry the same key: removing one must leave the
// hot key registered for the other. A count stops at 0.
void CSceneList::CountKeys(uint32_t bits, int32_t delta) {
    for (uint32_t i = 0; i < kMaxKey; ++i) {
        if (!(bits & (1u << i))) continue;
        if (delta > 0)
            ++fKeyCount[i];
        else if (fKeyCount[i] > 0)
            --fKeyCount[i];
    }
}

// Registers and unregisters only what differs from the last mask. Going from F1 and F2 to F2 and
// F3, F2 is left alone, F1 is released and F3 registered.
void CSceneList::ApplyKeyCounts() {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kMaxKey; ++i)
        if (fKeyCount[i] > 0) mask |= 1u << i;
    const uint32_t changed = mask ^ fKeyMask;
    for (uint32_t i = 0; i < kMaxKey; ++i) {
        if (!(changed & (1u << i))) continue;
        // Function keys are numbered from 0 here, so i = 0 is F1, matching bit 0 of the mask.
        // HotKeyFired adds the 1 back.
        const auto code = static_cast<uint32_t>(KeyCodeForFunctionKey(static_cast<int32_t>(i)));
        if (mask & (1u << i))
            (void)fHotKeys->Register(code, kFunctionKeyModifier, this, &CSceneList::HotKeyFired);
        else
            fHotKeys->Unregister(code, kFunctionKeyModifier, this, &CSceneList::HotKeyFired);
    }
    fKeyMask = mask;
}

// A plain callback for the registry; context is the list that registered it. A key code that is no
// function key gives a negative index and is dropped.
void CSceneList::HotKeyFired(void* context, uint32_t keyCode, uint32_t /*modifiers*/) {
    const int32_t index = FunctionKeyForKeyCode(keyCode);
    if (index >= 0) static_cast<CSceneList*>(context)->FunctionKeyPressed(static_cast<uint32_t>(index) + 1);
}

// Builds the key's text, 7 giving "F7" and 12 giving "F12", and lets the model find the scene. It
// goes to that scene rather than recalling it as a click on the button does.
void CSceneList::FunctionKeyPressed(uint32_t n) {
    if (n < 1 || n > kMaxKey) return;
    const CRecord* scns = fDoc ? fDoc->Scenes().Get() : nullptr;
    if (!scns) return;
    char text[4] = {'F', 0, 0, 0};
    if (n >= 10) {
        text[1] = '1';
        text[2] = static_cast<char>('0' + n - 10);
    } else {
        text[1] = static_cast<char>('0' + n);
    }
    const int32_t row = UDocModel::FindSceneByKey(scns, LString(text));
    if (row >= 0) GoToRow(row);
}

// Takes the messages the list answers itself and passes the rest to the base class. Menu readiness
// is passed on too, after the list's own commands are enabled, so the base class can add its
// share.
LMessage CSceneList::Handle(const LMessage& msg) {
    if (!Drag()) return CRecordListPane::Handle(msg);  // building or going
    if (msg.Is(LDrop_Drop)) {
        CListDragDropHelper& helper = Drag()->Helper();
        const int32_t code = helper.Dispatch(msg);
        if (code == CListDragDropHelper::kDropped) {
            LDrop* drop = helper.Drop();
            CRecord* owner;
            uint32_t field;
            // Only a drag that began in this list is accepted; anything else is swallowed without
            // a change.
            if (!helper.IsSource() || !UDragPboard::HasScrapType(drop, ScrapType()) ||
                !CurrentList(owner, field))
                return LMessage();
            const bool copy = helper.OperationAtDrop() == LDrop::kCopy;
            std::vector<CRecord*> records;
            CListDropScrap scrap(drop, ScrapType());
            while (CRecord* r = scrap.NextRecord()) records.push_back(r);
            // DropScenes takes over the records collected above. An insertion cell above the first
            // row counts as row 0.
            const CLPoint cell = helper.InsertionCell();
            (void)DropScenes(records, static_cast<uint32_t>(std::max(cell.y, 0)), !copy);
            helper.SetFeedback(copy ? LDrop::kCopy : LDrop::kMove);
            return LMessage();
        }
        if (code != CListDragDropHelper::kNotMine) return LMessage();
    }
    // fPendingKeyRow was set by the cell when its button went down; a completed click sets it back
    // to -1.
    if (msg.Is(LTimer_Expire) && msg.sender == &fHoldTimer) {
        // A busy loop may get to the timer before a release that came in time: that press was a
        // click, and the release recalls.
        if (fPendingKeyRow >= 0 && !LMouse::IsReleaseWaiting()) PopKeyMenu();
        return LMessage();
    }
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        auto* bar = static_cast<LMenuBar*>(msg.sender);
        const bool selected = !Selection().IsEmpty();
        if (selected) bar->EnableCommand("LStdCmd_Delete");
        if (selected && IsTimeMode()) bar->EnableCommand("cScnMoveTime");
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender) {
        const LString command = static_cast<LMenuItem*>(msg.sender)->GetFirstCommand();
        if (command == LString("LStdCmd_Delete") && !Selection().IsEmpty()) {
            DeleteSelection();
            return LMessage();
        }
        if (command == LString("cScnMoveTime") && !Selection().IsEmpty() && IsTimeMode()) {
            RunMoveTime();
            return LMessage();
        }
    }
    // The arrow keys step the marker, and with it the recalled scene, instead of moving the
    // selection.
    if (msg.Is(LKeyboard_Down) && msg.sender == LKeyboard::Get() && LKeyboard::Get()) {
        const uint32_t navi = LKeyboard::Get()->GetNaviKey();
        if (navi == LKeyboard::kNaviDown || navi == LKeyboard::kNaviUp) {
            StepMarker(navi == LKeyboard::kNaviDown ? 1 : -1);
            return LMessage();
        }
    }
    // Other drags and drops: the list's own drag (without a current list nothing drops in).
    return CRecordListPane::Handle(msg);
}

// A scene about to leave the shown list: its row and hot key, for the removal that follows.
void CSceneList::NoteRemoving(const SRecordEvent& event, const CRecord* record) {
    // Cleared first, so that an earlier note cannot be matched to this removal.
    fRemovingIndex = -1;
    CRecord* owner;
    uint32_t field;
    // Nothing is noted in a bulk edit, as the rebuild at its end counts the keys anew.
    if (fBulk == 0 && record && record->IsOfType(T::kDomain, T::kSCNE) && CurrentList(owner, field) &&
        record->Parent() == owner) {
        fRemovingIndex = event.index1;
        fRemovingBits = KeyBit(record->GetString(T::kScneKey));
    }
}

// A field of the scenes record itself; false when the list does not follow it.
bool CSceneList::OnScenesField(const CRecord& scns, uint32_t field) {
    switch (field) {
        case T::kScnsTimeLine:
            RefreshAllCells();
            Invalidate(CRgn(Bounds()), CRgn(Bounds()));
            return true;
        case T::kScnsGoTo:
            // The request may carry a negative row or one past the grid; such a row is not
            // revealed.
            if (scns.GetInt(T::kScnsGoTo) >= 0 && scns.GetInt(T::kScnsGoTo) < Rows())
                RevealCell({0, scns.GetInt(T::kScnsGoTo)});
            return true;
        case T::kScnsCurIndex:
            // Limited to the row count, since that many is the last valid marker, below the final
            // row.
            SetMarker(std::min<uint32_t>(scns.GetUInt(T::kScnsCurIndex), static_cast<uint32_t>(Rows())));
            return true;
        case T::kScnsEdited:
            ResetRows();
            return true;
        default:
            return false;
    }
}

// A scene inserted, removed or moved in the shown list: its rows and hot keys follow.
void CSceneList::OnListChanged(const SRecordEvent& event, const CRecord& owner, uint32_t field) {
    const int32_t count = static_cast<int32_t>(owner.ArrayCount(field));
    // Used up here whatever the event is, so that a note serves one change only.
    const int32_t removing = fRemovingIndex;
    fRemovingIndex = -1;
    ResetFocusRecords();
    // The hot keys follow the one scene that came or went; anything else counts them again.
    bool keysKnown = false;
    switch (event.kind) {
        case SRecordEvent::kInserted:
            // One row is inserted only if the grid was exactly one short. Otherwise grid and
            // records were already out of step, so the size is set outright and the keys are
            // counted again.
            if (Rows() + 1 == count) {
                InsertRows(event.index1, 1);
                if (const CRecord* s = SceneAt(event.index1)) {
                    CountKeys(KeyBit(s->GetString(T::kScneKey)), 1);
                    keysKnown = true;
                }
            } else {
                SetGridSize(1, count);
            }
            break;
        case SRecordEvent::kRemoved:
            if (Rows() == count + 1) {
                RemoveRows(event.index1, 1);
                if (removing == event.index1) {
                    CountKeys(fRemovingBits, -1);
                    keysKnown = true;
                }
            } else {
                SetGridSize(1, count);
            }
            break;
        default:
            // A move takes the row out at its old index and puts it in at the new one. The set of
            // keys is unchanged, so the counts still hold.
            RemoveRows(event.index1, 1);
            InsertRows(event.index2, 1);
            keysKnown = true;
            break;
    }
    fMarker = std::min<uint32_t>(fMarker, static_cast<uint32_t>(count));
    RefreshAllCells();
    if (keysKnown)
        ApplyKeyCounts();
    else
        RebuildHotKeys();
}

// Sorts out each change event, and the order of the tests matters: removal is noted first, while
// the record can still be read, and the bulk test stands before those that touch rows. Events for
// records outside the shown list fall through without effect.
void CSceneList::OnRecordChange(const SRecordEvent& event) {
    const CRecord* scns = fDoc ? fDoc->Scenes().Get() : nullptr;
    const CRecord* record = event.record.Get();
    if (event.kind == SRecordEvent::kRemoving) {
        NoteRemoving(event, record);
        return;
    }
    if (!scns || !record || event.kind > SRecordEvent::kMoved) return;
    const CRecord* sceneCtl = fDoc->SceneControl().Get();
    // The slot labels in the cells come from the scene control record, so a change anywhere below
    // it means binding the cells again.
    if (sceneCtl && (record == sceneCtl || event.record.HasAncestor(sceneCtl))) {
        RefreshAllCells();
        return;
    }
    if (record == scns && OnScenesField(*scns, event.field)) return;
    CRecord* owner;
    uint32_t field;
    if (!CurrentList(owner, field)) return;
    // In a bulk edit it is enough to remember that something changed; EndBulk then rebuilds once
    // instead of once per event.
    if (fBulk > 0 && (record == owner || record->Parent() == owner)) {
        fBulkChanged = true;
        return;
    }
    if (record == owner && event.field == field && event.kind != SRecordEvent::kValueChanged) {
        OnListChanged(event, *owner, field);
        return;
    }
    // The array field itself got a new value, so no single row can be named and all of them are
    // rebuilt.
    if (record == owner && event.field == field) {
        ResetRows();
        return;
    }
    if (record->Parent() == owner && record->IsOfType(T::kDomain, T::kSCNE) &&
        event.kind == SRecordEvent::kValueChanged) {
        const int32_t row = record->ArrayIndex();
        // Fields numbered above the key do not concern the cells, and a row the grid does not have
        // yet cannot be refreshed.
        if (event.field > T::kScneKey || row < 0 || row >= Rows()) return;
        // The row's own field typed the value: rebinding would pull its editor away mid-keystroke.
        if (row != fTypingRow) RefreshCell({0, row});
        if (event.field == T::kScneKey) RebuildHotKeys();
    }
}

// The panes must be created in the order the layout expects, as noted below; adding or swapping
// one means changing the layout too.
CSceneCell::CSceneCell(CSceneList* list) : CTabFocusPane(list, list), fList(list) {
    // Panes in layout order: 1 recall button, 2 slot label, 3 time, 4 name, 5 fade.
    fRecall = new CStateButton(this, LStdCtlSpec());
    fSlot = new LTextPane(this, 0);
    fSlot->SetAlignment(LTextBox::kCenter);
    (void)fSlot->SetTextStyle(LTextStyleH(2));
    fTime = new CTimecodeEdit(this, kSceneTimeCode, false);
    fName = new LEditText(this, LEditText::kSingleLine, 0);
    fFade = new CNumVol(this, 1, 0);
    fFade->SetRange(0.0f, kMaxFade, 0.1f);
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
}

// Fills the panes from the scene now at this row. It runs again whenever the row is refreshed, so
// it has to show the full state, including which panes are visible.
void CSceneCell::Bind(int32_t row) {
    fRow = row;
    const CRecord* scene = fList->SceneAt(row);
    if (!scene) return;
    fRecall->SetTitle(scene->GetString(CDocModelTypes::kScneKey));
    const LString name = scene->GetString(CDocModelTypes::kScneName);
    // Setting the text only when it differs leaves the field undisturbed during a refresh that did
    // not concern the name.
    if (!(fName->GetText() == name)) fName->SetText(name);
    // Seconds become a count of milliseconds, rounded to the nearest: 1.5 s is shown from 1500.
    fTime->SetCount(std::llround(double(fList->SceneTime(row)) * 1000.0), 1000);
    float fade = scene->GetFloat(CDocModelTypes::kScneFade);
    // Needed before the clamp, because clamp lets NaN through.
    if (!std::isfinite(fade)) fade = 0;
    fFade->SetValue(std::clamp(fade, 0.0f, kMaxFade));
    CRecordRef control = fList->Document() ? fList->Document()->SceneControl() : CRecordRef();
    fSlot->SetText(control ? UCtlAttr::GetCtlSlotLabel(control, row) : LString());
    // The slot label goes without a controller, and for stepping DMX and MIDI CC.
    const int ctlr = control ? UCtlAttr::GetCtlr(control) : UCtlAttr::kCtlrNone;
    const bool stepping = (ctlr == UCtlAttr::kCtlrDmx || ctlr == UCtlAttr::kCtlrMidiCc) &&
                          UCtlAttr::GetUsage(control) == UCtlAttr::kUsageStep;
    const bool slot = ctlr != UCtlAttr::kCtlrNone && !stepping;
    const bool time = fList->IsTimeMode();
    bool relayout = false;
    // Acts only on a real change of visibility, so the layout is redone just when a pane came or
    // went.
    auto show = [&relayout](LPane* pane, bool on) {
        if (((pane->State() & LPane::kShown) != 0) == on) return;
        pane->ChangeState(on ? LPane::kShow : LPane::kHide);
        relayout = true;
    };
    show(fSlot, slot);
    show(fTime, time);
    if (relayout) UpdateLayout();
}

// Takes what the cell's controls report and passes it to the list or writes it to the scene. The
// scene is looked up by fRow each time, so a row that has lost its scene writes nothing.
LMessage CSceneCell::Handle(const LMessage& msg) {
    if (fRecall && msg.sender == fRecall) {
        if (msg.Is(CStateButton_Push)) {
            // Arms the hold. If the button is still down when the timer expires, the list opens
            // the key menu for this row.
            fList->fPendingKeyRow = fRow;
            fList->HoldTimer()->StartOnce(CSceneList::kHoldMs, 0);
            return LMessage();
        }
        if (msg.Is(CStateButton_Unpush)) {
            fList->HoldTimer()->Stop();
            return LMessage();
        }
        // A completed click stops the timer and forgets the pending row before recalling, so no
        // menu can follow the click.
        if (msg.Is(LStdCtl_Selected)) {
            fList->HoldTimer()->Stop();
            fList->fPendingKeyRow = -1;
            fList->RecallRow(fRow);
            return LMessage();
        }
        if (msg.Is(CStateButton_DblClk)) {
            fList->GoToRow(fRow);
            return LMessage();
        }
    }
    if (msg.Is(LEditText_Down) && fName && msg.sender == fName) {
        const LKeyboard* kb = LKeyboard::Get();
        const uint8_t ch = kb ? kb->Char() : 0;
        if (ch == 13 || ch == 3) {
            // Return ends the name (stored as typed): the field gives up the focus, so the next
            // click on a row reaches its controls instead of ending the edit.
            fName->ChangeState(LPane::kUnfocus);
            return LMessage();
        }
    }
    if (msg.Is(LEditText_Change) && fName && msg.sender == fName) {
        CRecord* scene = fList->SceneAt(fRow);
        // Marks this row as the source of the change, so that OnRecordChange leaves its cell alone
        // while the name is stored. It goes back to -1 right after the write.
        fList->fTypingRow = fRow;
        CRecordUndo::Named name("Scene Name Change");
        if (scene)
            (void)CRecordRef(&scene).SetString(fList, CDocModelTypes::kScneName, fName->GetText(),
                                               CRecordRef::kMergeContinuous);
        fList->fTypingRow = -1;
        return LMessage();
    }
    if (msg.Is(CNumVol_Fix) && fTime && msg.sender == fTime) {
        // As typed: a time past the day clamps to its end instead of wrapping into it.
        const int64_t typed = fTime->GetTypedCount(1000);
        // The list may sort the scene to another row here, so the time read back next belongs to
        // whichever scene then stands at fRow.
        fList->SetRowTime(fRow, static_cast<float>(double(typed) / 1000.0));
        // A clamped time that equals the stored one changes nothing the cell would hear of.
        const int64_t stored = std::llround(double(fList->SceneTime(fRow)) * 1000.0);
        if (fList->SceneAt(fRow) && typed != stored) fTime->SetCount(stored, 1000);
        return LMessage();
    }
    // The value is stored clamped, with NaN or infinity as 0. As this row is not refreshed during
    // its own edit, the knob is corrected by hand below if it shows something else.
    if (msg.Is(CNumVol_Fix) && fFade && msg.sender == fFade) {
        CRecord* scene = fList->SceneAt(fRow);
        const float v = fFade->GetValue();
        fList->fTypingRow = fRow;
        CRecordUndo::Named name("Fade Time Change");
        if (scene)
            (void)CRecordRef(&scene).SetFloat(fList, CDocModelTypes::kScneFade,
                                              std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, kMaxFade));
        fList->fTypingRow = -1;
        // Shown clamped.
        if (scene && fFade->GetValue() != scene->GetFloat(CDocModelTypes::kScneFade))
            fFade->SetValue(scene->GetFloat(CDocModelTypes::kScneFade));
        return LMessage();
    }
    return CTabFocusPane::Handle(msg);
}
