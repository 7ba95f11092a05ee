/*
 * Lists a document's sequences in a floating panel where they can be selected, renamed, added and
 * deleted, and where a click picks the one being edited. Cells and window change only the model,
 * and the list's OnRecordChange then brings the rows up to date from the record events. While a
 * name is being typed, fTypingRow keeps that round trip from rebinding the row under the user's
 * cursor. Showing the panel also turns sequence editing on, and hiding it turns editing off.
 * CDocSeqListWin owns the panel and passes the document's window calls on to it.
 */
#include "Orbilume/CSources/Editors/CSeqListWin.h"

#include "Common/ObjC/CLatentEditText.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LTextStyle.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Lib3/LSources/Mac/CRecordRowDrag.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/DocScrapTypes.h"
#include "Orbilume/CSources/Document/UCtlAttr.h"
#include "Orbilume/CSources/Document/UDocScenes.h"
#include "Orbilume/CSources/Editors/CMonitorWin.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;
using P = CAppPrefs;

constexpr int32_t kPanelKind = 4;

}  // namespace

// ---- list

LScrapType CSeqList::ScrapType() {
    return DocScrapTypes::Sequence();
}

CSeqList::CSeqList(LPane* owner, CDocModelHolder* doc)
    : CRecordListPane(owner, ScrapType(), Edits::kDragOnly), fDoc(doc) {
    SetBackColor(LColor::System(1));
    SetSelectOnFocus(true);  // the row whose name is open shows selected
    SetGridSize(1, RecordCount());
    // Follows the model last, once the grid already matches the records, so later events are
    // applied to a correct row count.
    if (fDoc) Follow(fDoc->Observers());
}

CSeqList::~CSeqList() {
    // Called here and not left to the base, because this class's overrides no longer apply once
    // the base's destructor runs.
    EndList();
}

bool CSeqList::RowList(CRecord*& owner, uint32_t& field) const {
    // Without a document or its scenes record there is no list, and the result is false with a
    // null owner.
    owner = fDoc ? fDoc->Scenes().Get() : nullptr;
    field = T::kScnsSequences;
    return owner != nullptr;
}

CTabFocusPane* CSeqList::CreateCellPane() {
    return new CSeqCell(this);
}

bool CSeqList::BindCell(LPane* pane, const CLPoint& cell) {
    // The grid has one column. A row without a record is refused before the pane is touched; the
    // cast relies on CreateCellPane making only CSeqCell panes.
    if (cell.x != 0 || !SequenceAt(cell.y)) return false;
    static_cast<CSeqCell*>(pane)->Bind(cell.y);
    return true;
}

void CSeqList::DeleteSelection() {
    CRecordRef scns = fDoc ? fDoc->Scenes() : CRecordRef();
    if (!scns || Selection().IsEmpty()) return;
    void* group = CRecordUndo::BeginGroup(this, LString("Delete Sequences"));
    // Goes from the bottom up so that a deletion doesn't shift rows still to be checked. With rows
    // 1 and 3 selected, 3 goes first and 1 keeps its index; the other way round, 3 would have
    // become 2.
    for (int32_t row = Rows() - 1; row >= 0; --row)
        if (IsSelected({0, row})) scns.DeleteElement(this, T::kScnsSequences, static_cast<uint32_t>(row));
    CRecordUndo::EndGroup(group);
}

LMessage CSeqList::Handle(const LMessage& msg) {
    // Only enables the command; the message still goes on to the base class below.
    if (msg.Is(LMenuBar_Ready) && msg.sender && !Selection().IsEmpty())
        static_cast<LMenuBar*>(msg.sender)->EnableCommand("LStdCmd_Delete");
    if (msg.Is(LMenuItem_Selected) && msg.sender &&
        static_cast<LMenuItem*>(msg.sender)->GetFirstCommand() == LString("LStdCmd_Delete") &&
        !Selection().IsEmpty()) {
        DeleteSelection();
        return LMessage();
    }
    return CRecordListPane::Handle(msg);
}

void CSeqList::OnRecordChange(const SRecordEvent& event) {
    const CRecord* scns = fDoc ? fDoc->Scenes().Get() : nullptr;
    const CRecord* record = event.record.Get();
    if (!scns || !record || event.kind > SRecordEvent::kMoved) return;
    const CRecord* seqCtl = fDoc->SequenceControl().Get();
    // Slot labels come from the sequence control record, so a change in it or beneath it can
    // affect any row.
    if (seqCtl && (record == seqCtl || event.record.HasAncestor(seqCtl))) {
        ResetFocusRecords();
        RefreshAllCells();
        return;
    }
    // The ">" marker moves between two rows and the event is not used to tell which one had it, so
    // all cells are refreshed.
    if (record == scns && event.field == T::kScnsEdited) {
        RefreshAllCells();
        return;
    }
    if (FollowList(event)) {
        RefreshAllCells();  // the rows below show other slots now
        return;
    }
    // What remains is a value changed in a sequence itself, which needs only its own row. The
    // index is checked against the grid before it is used as a cell.
    if (record->Parent() == scns && record->IsOfType(T::kDomain, T::kSQNC) &&
        event.kind == SRecordEvent::kValueChanged && record->ArrayIndex() >= 0 &&
        record->ArrayIndex() < Rows() &&
        record->ArrayIndex() != fTypingRow)  // a row's own name field keeps its editor
        RefreshCell({0, record->ArrayIndex()});
}

// ---- cell

CSeqCell::CSeqCell(CSeqList* list) : CTabFocusPane(list, list), fList(list) {
    // Panes in layout order: 1 marker, 2 slot label, 3 name.
    fMarker = new LTextPane(this, 0);
    fSlot = new LTextPane(this, 0);
    fSlot->SetAlignment(LTextBox::kCenter);
    (void)fSlot->SetTextStyle(LTextStyleH(2));
    fName = new CLatentEditText(this, LEditText::kSingleLine);
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
}

void CSeqCell::Bind(int32_t row) {
    fRow = row;
    const CRecord* seq = fList->SequenceAt(row);
    if (!seq) return;
    // A negative edited index means that no sequence is being edited, and then no row gets the
    // marker.
    const CRecord* scns = fList->Document()->Scenes().Get();
    (void)fMarker->SetText(scns && scns->GetInt(T::kScnsEdited) == row ? LString(">") : LString());
    const LString name = seq->GetString(T::kSqncName);
    // The text is set only when it differs, so rebinding a row leaves an unchanged name field
    // alone.
    if (!(fName->GetText() == name)) fName->SetText(name);
    CRecordRef control = fList->Document()->SequenceControl();
    (void)fSlot->SetText(control ? UCtlAttr::GetCtlSlotLabel(control, row) : LString());
}

bool CSeqCell::IsOnlySelected() const {
    // The selection must equal this one cell exactly: for row 3 that is the rectangle from (0, 3)
    // to (1, 4). Any further selected row makes the regions differ.
    return fRow >= 0 && fList->Selection() == CRgn(CLRect{0, fRow, 1, fRow + 1});
}

void CSeqCell::OpenName() {
    // A name already being edited is left as it is; going on would select all its text again and
    // the next key would replace it.
    if (!fName || (fName->State() & LPane::kFocused)) return;
    LHandler::Dispatch(LMessage(LPane_ReqFocus, fName, this));
    fName->SelectAll();
}

LMessage CSeqCell::Handle(const LMessage& msg) {
    // The click ends here even when the name doesn't open, as when several rows are selected.
    if (msg.Is(CLatentEditText_Click) && fName && msg.sender == fName) {
        // One click on the name of the row that alone is selected edits it.
        if (IsOnlySelected()) OpenName();
        return LMessage();
    }
    LMouse* mouse = LMouse::Get();
    if (msg.Is(LMouse_Click) && mouse && fName && !(fName->State() & LPane::kFocused) &&
        mouse->ClickCount() >= 2) {
        // The second click of a double click on the row: the row is selected by now.
        LHandlerWatch watch(this);
        LMessage result = CTabFocusPane::Handle(msg);
        if (!watch.IsGone() && IsOnlySelected()) OpenName();
        return result;
    }
    if (msg.Is(LEditText_Down) && fName && msg.sender == fName) {
        const LKeyboard* kb = LKeyboard::Get();
        const uint8_t ch = kb ? kb->Char() : 0;
        if (ch == 13 || ch == 3) {
            // Return ends the name, as in the scene list.
            fName->ChangeState(LPane::kUnfocus);
            return LMessage();
        }
    }
    if (msg.Is(LEditText_Change) && fName && msg.sender == fName) {
        CRecord* seq = fList->SequenceAt(fRow);
        // Set around the store so that OnRecordChange skips this row while the typed text is
        // written. It goes back to -1, which matches no row index.
        fList->fTypingRow = fRow;
        CRecordUndo::Named name("Sequence Name Change");
        if (seq)
            (void)CRecordRef(&seq).SetString(fList, T::kSqncName, fName->GetText(),
                                             CRecordRef::kMergeContinuous);
        fList->fTypingRow = -1;
        return LMessage();
    }
    return CTabFocusPane::Handle(msg);
}

// ---- window

LFrameSpec CSeqListWin::DefaultSpec() {
    return LFrameSpec(LFrameSpec::kFloating, CMacWindowKindH(new CMacPanelKind(kPanelKind, 0)));
}

CSeqListWin::CSeqListWin(LHandler* upper, CDocModelHolder* doc, CRecord* docPrefs, const LFrameSpec& spec)
    : LFrame(upper, nullptr, spec), fDoc(doc), fPrefs(docPrefs) {
    PLAT_DCHECK_MAIN_THREAD();
    SetBackground(LColor::System(1));
    fNavi = new LListNavi(this, LListNavi::kVerticalBar, 1);
    fList = new CSeqList(fNavi, doc);
    fNavi->SetListPane(fList);
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    SetWindowTitle(strings.GetString(0));
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // Without a window there is nothing to place, so the stored frame isn't read.
    if (!Window()) return;
    // The stored frame (as GetWindowFrame gave it) comes from the preferences file: only a bounded
    // one that shows on a screen is used.
    const CLRect place = fPrefs ? CRecordRef(&fPrefs).GetRectField(P::kDocSeqWinRect) : CLRect();
    if (CMonitorWin::IsProperPlace(place))
        SetWindowOuterFrame(place);
    else
        FitWindowToLayout();
}

CSeqListWin::~CSeqListWin() {
    PLAT_DCHECK_MAIN_THREAD();
}

void CSeqListWin::Show() {
    fShown = true;
    ChangeState(kChainShow);
    if (Window()) ShowWindow();
    // Editing is turned on only when no sequence is being edited, so showing a panel that is
    // already open keeps the current choice.
    if (fDoc && fDoc->Scenes() && fDoc->Scenes()->GetInt(T::kScnsEdited) < 0)
        UDocScenes::SetSequenceEditing(fDoc->Scenes(), true);
}

void CSeqListWin::Hide() {
    fShown = false;
    if (Window()) HideWindow();
    // The counterpart of Show: editing is ended only if it is on, so a second Hide leaves the
    // model alone.
    if (fDoc && fDoc->Scenes() && fDoc->Scenes()->GetInt(T::kScnsEdited) >= 0)
        UDocScenes::SetSequenceEditing(fDoc->Scenes(), false);
}

int32_t CSeqListWin::AddSequence() {
    if (!fDoc) return -1;
    int32_t row = -1;
    {
        // The name's scope closes right after the append, so it doesn't cover the change of edited
        // sequence that follows.
        CRecordUndo::Named name("New Sequence");
        row = UDocScenes::AppendSequence(fDoc->Scenes(), fList);
    }
    // The list must have followed the append by now, since the new row is selected and its cell
    // opened below.
    if (row < 0 || row >= fList->Rows()) return -1;
    // The new sequence is the one edited, as a click on its row would make it.
    UDocScenes::SetEditedSequence(fDoc->Scenes(), row);
    fList->SelectCell({0, row});
    // Revealed before its cell is asked for, so that there is a pane to open. If there is none,
    // the row is still selected and returned.
    fList->RevealCell({0, row});
    CCellRef ref(fList, {0, row}, false);
    auto* cell = static_cast<CSeqCell*>(ref.Pane());
    if (cell) cell->OpenName();
    return row;
}

LMessage CSeqListWin::Handle(const LMessage& msg) {
    if (msg.Is(LListPane_Clicked) && msg.sender == fList) {
        // A click on a sequence makes it the edited one.
        if (!fList->Selection().IsEmpty() && fDoc) {
            int32_t row = fList->LastClicked().y;
            // The clicked row may have just been deselected. If rows 2 and 5 were selected and the
            // click removed 5, row 2, the topmost one left, becomes the edited sequence.
            if (!fList->SequenceAt(row) || !fList->IsSelected({0, row}))
                row = fList->Selection().bounds().top;
            if (fList->SequenceAt(row)) UDocScenes::SetEditedSequence(fDoc->Scenes(), row);
        }
        return LMessage();
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender &&
        static_cast<LMenuItem*>(msg.sender)->GetFirstCommand() == LString("cAddSeq")) {
        (void)AddSequence();
        return LMessage();
    }
    if (msg.Is(LWindow_Place) && Window() && msg.sender == Window() && fPrefs) {
        // The base class handles the move or resize first; the frame is read and stored after
        // that.
        LMessage result = LFrame::Handle(msg);
        (void)CRecordRef(&fPrefs).SetRectField(nullptr, P::kDocSeqWinRect, GetWindowFrame());
        return result;
    }
    LMessage result = LFrame::Handle(msg);
    // The close box hides the panel and ends sequence editing.
    if (result.Is(LFrame_Close) && result.sender == this) {
        Hide();
        return LMessage();
    }
    return result;
}

// ---- the document's window

CDocSeqListWin::CDocSeqListWin(const SDocWindowArgs& args)
    : fWin(std::make_unique<CSeqListWin>(args.upper, args.model, args.docPrefs)) {}

CDocSeqListWin::~CDocSeqListWin() = default;

LHandler* CDocSeqListWin::Handler() {
    // The caller gets a plain pointer; the window lives as long as this object.
    return fWin.get();
}

void CDocSeqListWin::Show() {
    fWin->Show();
}

void CDocSeqListWin::Hide() {
    fWin->Hide();
}

bool CDocSeqListWin::IsVisible() const {
    return fWin->IsShown();
}

void CDocSeqListWin::Select() {
    // Shown first, so that the window made key is a visible one.
    fWin->Show();
    if (LWindowServices* s = LWindowServices::Get(); s && fWin->Window()) s->MakeKey(fWin->Window());
}

CLRect CDocSeqListWin::Frame() const {
    return fWin->GetWindowFrame();
}

void CDocSeqListWin::SetFrame(const CLRect& frame) {
    fWin->SetWindowOuterFrame(frame);
}

// The title passed in is ignored: the panel keeps the one its constructor took from the string
// list.
void CDocSeqListWin::SetTitle(const LString& /*title*/) {}

std::unique_ptr<IDocWindow> CDocSeqListWin::Make(const SDocWindowArgs& args) {
    // No window is made without a document model, so callers must expect null.
    if (!args.model) return nullptr;
    return std::make_unique<CDocSeqListWin>(args);
}
