/*
 * Keeps a one-column grid in step with a record array and turns menu commands and drags into edits
 * of that array. RowList is asked afresh for the owner and field at each use, so no pointer to the
 * owner is kept here. Rows are moved by the record events that arrive through Observe and
 * OnRecordChange, while Handle itself only sets the selection after an edit. Follow starts the
 * events and EndList ends them.
 */
#include "Lib3/LSources/Mac/CRecordListPane.h"

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/Mac/CRecordRowDrag.h"
#include "Lib3/LSources/Mac/UListScrap.h"
#include "Platform/Foundation/Check.h"

CRecordListPane::CRecordListPane(LPane* owner, const LScrapType& type, Edits edits, uint32_t dragFlags)
    : CCellGridPane(owner, kSelectMultiple, false, false),
      fType(type),
      fEdits(edits),
      fDrag(std::make_unique<CRecordRowDrag>(this, type, dragFlags)) {
    PLAT_DCHECK_MAIN_THREAD();
}

CRecordListPane::~CRecordListPane() {
    EndList();
}

// Observing ends before the grid is emptied, so no event can refill it. The drag is gone from here
// on, which is why Handle and Draw must test fDrag.
void CRecordListPane::EndList() {
    fDrag.reset();
    fObserver.Disconnect();
    SetGridSize(0, 0);
}

void CRecordListPane::Follow(LCallbackList& observers) {
    fObserver = LCallbackConnection(observers, this, &CRecordListPane::Observe);
}

void CRecordListPane::Observe(void* context, const SRecordEvent* event) {
    if (event) static_cast<CRecordListPane*>(context)->OnRecordChange(*event);
}

int32_t CRecordListPane::RecordCount() const {
    CRecord* owner = nullptr;
    uint32_t field = 0;
    return RowList(owner, field) ? static_cast<int32_t>(owner->ArrayCount(field)) : 0;
}

CRecord* CRecordListPane::RowRecord(int32_t row) const {
    CRecord* owner = nullptr;
    uint32_t field = 0;
    if (row < 0 || !RowList(owner, field) || static_cast<uint32_t>(row) >= owner->ArrayCount(field))
        return nullptr;
    return owner->GetElement(field, static_cast<uint32_t>(row));
}

uint32_t CRecordListPane::PasteIndex() const {
    // The bottom of the selection's bounds is one past its last row: with rows 2 and 4 selected it
    // is 5, so pasted rows go after row 4 and not between the two.
    return static_cast<uint32_t>(Selection().IsEmpty() ? RecordCount() : Selection().bounds().bottom);
}

LMessage CRecordListPane::Handle(const LMessage& msg) {
    CRecord* owner = nullptr;
    uint32_t field = 0;
    const bool listed = RowList(owner, field);
    if (fEdits == Edits::kScrap && listed && msg.sender) {
        // Enabling the commands does not answer the message; it still goes on to the drag and the
        // grid.
        if (msg.Is(LMenuBar_Ready))
            UListScrap::EnableEditCommands(static_cast<LMenuBar*>(msg.sender), Selection(), fType,
                                           fPasteboard);
        if (msg.Is(LMenuItem_Selected)) {
            const LString command = static_cast<LMenuItem*>(msg.sender)->GetFirstCommand();
            uint32_t index = PasteIndex();
            // A positive result is the number of rows to select, a negative one ends the message
            // without a new selection, and 0 lets it go on.
            const int32_t r = UListScrap::DoEditCommand(this, CRecordRef(&owner), field, Selection(), 1,
                                                        fType, LMsgId(command.CStr()), &index, fPasteboard);
            // Pasted rows stand from the insertion point on.
            if (r > 0)
                SetSelection(
                    CRgn(CLRect{0, static_cast<int32_t>(index), 1, static_cast<int32_t>(index) + r}));
            if (r != 0) return LMessage();
        }
    }
    LMessage reply;
    // Without a list nothing drops in.
    if (fDrag && fDrag->Handle(this, listed ? CRecordRef(&owner) : CRecordRef(), field, msg, &reply))
        return reply;
    return CCellGridPane::Handle(msg);
}

void CRecordListPane::BoundsChanged(const CLRect& old) {
    CCellGridPane::BoundsChanged(old);
    // A change of height alone needs no new layout.
    if (Bounds().Width() == old.Width()) return;
    GetPrototypeCell();
    ChangeState(kRelayout);
}

void CRecordListPane::Draw(LDrawContext& ctx) {
    CCellGridPane::Draw(ctx);
    DrawOverCells(ctx);
    if (fDrag) fDrag->DrawHighlight(ctx);
}

void CRecordListPane::ListDeleting() {
    ResetFocusRecords();
    ClearSelection();
    SetGridSize(1, 0);
}

bool CRecordListPane::FollowList(const SRecordEvent& event) {
    CRecord* owner = nullptr;
    uint32_t field = 0;
    if (!RowList(owner, field) || event.record.Get() != owner || event.field != field) return false;
    const int32_t count = static_cast<int32_t>(owner->ArrayCount(field));
    ResetFocusRecords();
    // With 5 rows and a count of 6, one insert explains the difference and one row is added. If
    // two elements went in before the first event arrived, the count is 7 and all rows are made
    // again.
    if (event.kind == SRecordEvent::kInserted && Rows() + 1 == count) {
        InsertRows(event.index1, 1);
    } else if (event.kind == SRecordEvent::kRemoved && Rows() == count + 1) {
        RemoveRows(event.index1, 1);
    } else if (event.kind == SRecordEvent::kMoved && Rows() == count) {
        RemoveRows(event.index1, 1);
        // index2 applies to the list without the moved row: moving row 1 of 5 to 3 leaves 4 rows,
        // then inserts at 3.
        InsertRows(event.index2, 1);
        RefreshAllCells();
    } else {
        SetGridSize(1, count);
        RefreshAllCells();
    }
    return true;
}

void CRecordListPane::OnRecordChange(const SRecordEvent& event) {
    CRecord* owner = nullptr;
    uint32_t field = 0;
    const CRecord* record = event.record.Get();
    if (!record || !RowList(owner, field)) return;
    // Deleting a record above the list takes the list with it, so the rows go before the array is
    // read again.
    if (event.kind == SRecordEvent::kDeleting && CRecordRef(&owner).HasAncestor(record)) {
        ListDeleting();
        return;
    }
    if (event.kind > SRecordEvent::kMoved || FollowList(event)) return;
    // The event was not the list field's own, but its record may be one of the elements; the row
    // is refreshed only if the grid has it.
    if (record->Parent() == owner && record->FieldInParent() == field && record->ArrayIndex() >= 0 &&
        record->ArrayIndex() < Rows())
        RefreshCell({0, record->ArrayIndex()});
}
