/*
 * Shows the schedule's entries as rows and marks the one that matches, either live or at a test
 * date-time. Names come straight from the records, while the match, the command names, firing and
 * drops go to the link as requests, whose answers come back in the same struct. Record changes and
 * the link's match notices both lead to UpdateCurrent, which refreshes only the rows whose mark
 * changes. A cell remembers the row it was last bound to, and its button, name field and command
 * slot act on that row.
 */
#include "Orbilume/CSources/Schedule/CSchEntryList.h"

#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LColorSpec.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/UDropHighlight.h"
#include "Lib3/LSources/Mac/CDragScrap.h"
#include "Lib3/LSources/Mac/CRecordRowDrag.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Lib3/LSources/Mac/UListScrap.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/CSchLink.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

constexpr const char* kScrapName = "lumetra.scraptype.quillantorn.schedule";

}  // namespace

CSchEntryList::CSchEntryList(LPane* owner, CSchLink* link, CRecordHolder* holder)
    : CRecordListPane(owner, ScrapType(), Edits::kScrap), fLink(link) {
    SetBackColor(LColor::System(0));  // rows are drawn over the window colour, so a row redraws clean
    SetSelectOnFocus(true);           // the entry whose name is typed in stays the selected one
    // The grid needs its rows before UpdateCurrent runs below, which takes a match at or beyond
    // Rows() as none.
    SetGridSize(1, RecordCount());
    // Without a holder no record changes are followed, but the link's notices still arrive.
    if (holder) Follow(holder->Observers());
    fLinkListener = LCallbackConnection(fLink->Listeners(), this, &CSchEntryList::Listen);
    UpdateCurrent();
}

CSchEntryList::~CSchEntryList() {
    // Disconnected first, so that no notice reaches the list through its raw pointer while it is
    // being taken down.
    fLinkListener.Disconnect();
    EndList();
}

bool CSchEntryList::RowList(CRecord*& owner, uint32_t& field) const {
    owner = fLink->Schedule().Get();
    field = T::kSchdEntries;
    // False when the link has no schedule; the owner is then null.
    return owner != nullptr;
}

uint32_t CSchEntryList::PasteIndex() const {
    // The bottom of the selection's bounds puts pasted rows below the lowest selected one; with
    // nothing selected they go to the top.
    return static_cast<uint32_t>(Selection().IsEmpty() ? 0 : Selection().bounds().bottom);
}

void CSchEntryList::BoundsChanged(const CLRect& old) {
    CRecordListPane::BoundsChanged(old);
    // The titles above the list depend on its width alone, so a change of height sends nothing.
    if (Bounds().Width() != old.Width()) Dispatch(LMessage(CSchEntryList_Resized, this, Upper()));
}

CTabFocusPane* CSchEntryList::CreateCellPane() {
    return new CSchEntryCell(this);
}

bool CSchEntryList::BindCell(LPane* pane, const CLPoint& cell) {
    if (cell.x != 0 || !EntryAt(cell.y)) return false;
    // The cast relies on CreateCellPane, which makes nothing but CSchEntryCell.
    static_cast<CSchEntryCell*>(pane)->Bind(cell.y, cell.y == fCurrent);
    return true;
}

void CSchEntryList::UpdateCurrent() {
    SSchRequest request;
    // In test mode the link is asked for the match at fTest, otherwise for its last live match.
    // The answer arrives in request.index.
    request.operation = fTesting ? CSchLink::kMatchAt : CSchLink::kLastMatch;
    request.dateTime = fTesting ? &fTest : nullptr;
    fLink->Request(request);
    // An index beyond the rows counts as no match: with 4 rows an answer of 3 stays 3, and 4
    // becomes -1.
    const int32_t current = request.index < Rows() ? request.index : -1;
    if (current == fCurrent) return;
    const int32_t old = fCurrent;
    // Set before the refreshes, because BindCell compares the row with fCurrent to choose the
    // marker. A move from row 2 to row 5 refreshes just those two.
    fCurrent = current;
    // The old row may lie beyond the end when entries have been deleted since it was marked.
    if (old >= 0 && old < Rows()) RefreshCell({0, old});
    if (current >= 0) RefreshCell({0, current});
}

void CSchEntryList::SetTestDateTime(const SchDateTime& dt) {
    // While this is set, a match notice from the link only asks again for the same test date-time,
    // so the mark does not jump to the live match.
    fTesting = true;
    fTest = dt;
    UpdateCurrent();
}

void CSchEntryList::ClearTestDateTime() {
    fTesting = false;
    UpdateCurrent();
}

void CSchEntryList::DeleteSelection() {
    CRecordRef schedule = fLink->Schedule();
    if (!schedule) return;
    // The group makes the deletion of several rows one undo step.
    void* group = CRecordUndo::BeginGroup(this);
    // Goes from the last row to the first, since a deletion shifts the rows below it. With rows 1
    // and 3 selected, 3 goes first and 1 keeps its index.
    for (int32_t row = Rows() - 1; row >= 0; --row)
        if (IsSelected({0, row})) schedule.DeleteElement(this, T::kSchdEntries, static_cast<uint32_t>(row));
    CRecordUndo::EndGroup(group);
}

// Static because the constructor passes the result to the base class, before this class's own
// members exist.
LScrapType CSchEntryList::ScrapType() {
    return LScrapType{LString(kScrapName), 0};
}

void CSchEntryList::Listen(void* context, uint32_t notice) {
    // The context is the list itself, as given to the connection in the constructor.
    auto* self = static_cast<CSchEntryList*>(context);
    if (notice == CSchLink::kMatchChanged) self->UpdateCurrent();
    // Bind asks the link for a row's command name, so a change of the sequences can alter the text
    // of any row.
    if (notice == CSchLink::kSequencesChanged) self->RefreshAllCells();
}

void CSchEntryList::OnRecordChange(const SRecordEvent& event) {
    const CRecord* schedule = fLink->Schedule().Get();
    const CRecord* record = event.record.Get();
    if (!schedule || !record || event.kind > SRecordEvent::kMoved || !event.record.HasAncestor(schedule))
        return;
    if (FollowList(event)) {
        // Without the reset UpdateCurrent could get the same index as before and return early,
        // leaving the entry now at that row unmarked.
        fCurrent = -1;  // rows moved under it: mark anew
    } else {
        // An entry's values, or its periods: refresh its row.
        const CRecord* entry = record;
        while (entry->Parent() && entry->Parent() != schedule) entry = entry->Parent();
        // A row's own name field keeps its editor (and the row its selection) while it types.
        if (entry->Parent() == schedule && entry->ArrayIndex() >= 0 && entry->ArrayIndex() < Rows() &&
            entry->ArrayIndex() != fTypingRow)
            RefreshCell({0, entry->ArrayIndex()});
    }
    // Needed in both cases, since an edited condition or period can also change which entry
    // matches.
    UpdateCurrent();
}

CSchEntryCell::CSchEntryCell(CSchEntryList* list) : CTabFocusPane(list, list), fList(list) {
    // Panes in layout order: 1 marker, 2 fire button, 3 name, 4 command.
    fMarker = new LTextPane(this, 0);
    fMarker->SetTextColor(LColorSpec::MakeRGB(LRGB(0, 191, 0)));
    fFire = new LStdButton(this, LStdCtlSpec());
    fName = new LEditText(this, LEditText::kSingleLine, 0);
    fCommand = new CSchCommandSlot(this);
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
}

void CSchEntryCell::Bind(int32_t row, bool current) {
    // Kept for later: firing, typing and dropping all use this row, not the list's selection.
    fRow = row;
    const CRecord* entry = fList->EntryAt(row);
    // Set in both cases, so a cell that carried the mark before loses it.
    fMarker->SetText(current ? LString(kMarker) : LString());
    const LString name = entry ? entry->GetString(T::kScevName) : LString();
    // An equal text is not set again, so a refresh leaves the field undisturbed when the name has
    // not changed.
    if (!(fName->GetText() == name)) fName->SetText(name);
    SSchRequest request;
    request.operation = CSchLink::kCommandName;
    request.index = row;
    fList->Link()->Request(request);
    fCommand->SetText(request.text);
}

LMessage CSchEntryCell::Handle(const LMessage& msg) {
    if (msg.Is(LStdCtl_Selected) && fFire && msg.sender == fFire) {
        SSchRequest request;
        request.operation = CSchLink::kFire;
        request.index = fRow;
        fList->Link()->Request(request);
        // Selecting the fired row also brings its conditions and periods into the detail panes, by
        // way of the list's selection message.
        fList->SelectCell({0, fRow});
        return LMessage();
    }
    if (msg.Is(CTextSlot_Changed) && fCommand && msg.sender == fCommand) {
        // An emptied field deletes the command.
        if (fCommand->Text().Length() == 0 && fRow >= 0) {
            SSchRequest request;
            // A kDrop request without a drag stands for the deletion; the slot's own drop handler
            // sends the same operation with one.
            request.operation = CSchLink::kDrop;
            request.index = fRow;
            request.editor = fList;
            fList->Link()->Request(request);
        }
        return LMessage();
    }
    if (msg.Is(LEditText_Change) && fName && msg.sender == fName) {
        CRecord* entry = fList->EntryAt(fRow);
        // Must be set before SetString, because the change comes back to OnRecordChange during
        // that call and the row being typed in has to be skipped there. Afterwards -1 skips no
        // row.
        fList->fTypingRow = fRow;
        CRecordUndo::Named name("Event Name Change");
        if (entry)
            (void)CRecordRef(&entry).SetString(fList, T::kScevName, fName->GetText(),
                                               CRecordRef::kMergeContinuous);
        fList->fTypingRow = -1;
        return LMessage();
    }
    return CTabFocusPane::Handle(msg);
}

CSchCommandSlot::CSchCommandSlot(CSchEntryCell* cell)
    : CTextSlot(cell, kDeletable), fCell(cell), fDrop(this) {}

void CSchCommandSlot::SetAccepting(bool on) {
    // An unchanged state returns early, so the slot is not redrawn for nothing.
    if (fAccepting == on) return;
    fAccepting = on;
    // Only the ring is invalidated. Its width of 1 must agree with the one in Draw, or parts of
    // the highlight would stay behind.
    const CRgn ring = UDropHighlight::Ring(Bounds(), 1);
    Invalidate(ring, ring);
}

void CSchCommandSlot::Draw(LDrawContext& ctx) {
    CTextSlot::Draw(ctx);
    // Drawn after the base class, so that the slot's own drawing does not cover the highlight.
    if (fAccepting) UDropHighlight::Draw(ctx, Bounds(), 1, LColor::System(4));
}

LMessage CSchCommandSlot::Handle(const LMessage& msg) {
    switch (fDrop.Dispatch(msg)) {
        case CDropTargetHelper::kSense:
            return LMessage();
        case CDropTargetHelper::kDrag:
            // Repeats the decision made on entering, without asking the link again for each
            // movement of the drag.
            fDrop.SetFeedback(fAccepting ? LDrop::kCopy : LDrop::kRefuse);
            return LMessage();
        case CDropTargetHelper::kEnter: {
            CDragScrap scrap(fDrop.Drop());
            SSchRequest request;
            request.operation = CSchLink::kCanDrop;
            // The index carries the row to the link and its answer back, where 1 means that the
            // drop is accepted.
            request.index = fCell->Row();
            request.drag = &scrap;
            fCell->List()->Link()->Request(request);
            // A cell not bound to a row refuses whatever the link answers.
            const bool accept = request.index == 1 && fCell->Row() >= 0;
            fDrop.SetFeedback(accept ? LDrop::kCopy : LDrop::kRefuse);
            SetAccepting(accept);
            return LMessage();
        }
        case CDropTargetHelper::kLeave:
            SetAccepting(false);
            return LMessage();
        case CDropTargetHelper::kDrop: {
            // The highlight is taken off first, so it goes even when the drop is then refused.
            SetAccepting(false);
            CDragScrap scrap(fDrop.Drop());
            SSchRequest request;
            request.operation = CSchLink::kDrop;
            request.index = fCell->Row();
            request.drag = &scrap;
            request.editor = fCell->List();
            // For an unbound cell no request is made; the negative row left in the index then
            // leads to kRefuse below.
            if (fCell->Row() >= 0) fCell->List()->Link()->Request(request);
            fDrop.SetFeedback(request.index == 1 ? LDrop::kCopy : LDrop::kRefuse);
            return LMessage();
        }
        default:
            break;
    }
    // Messages that are not part of a drag go on to CTextSlot, which handles the text itself.
    return CTextSlot::Handle(msg);
}
