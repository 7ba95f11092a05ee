/*
 * Edits the periods of one schedule entry as a list of rows, each with a kind header and two
 * date-time frames. Show on the list picks the entry and sizes the grid; BindCell then has a row
 * read its period into the header and the frames. Edits go the other way: a control's message
 * reaches CSchPrdCell::Handle, which reads the frame back and stores it through USchEdit with the
 * row as editor. The record holds the values, and the controls are a copy that is written again
 * when the row is bound.
 */
#include "Orbilume/CSources/Schedule/CSchPrdList.h"

#include <cmath>

#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/CHeaderFrame.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/Mac/CRecordRowDrag.h"
#include "Lib3/LSources/Mac/UListScrap.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

struct PrdFieldRange {
    float minimum, maximum;
};
// In the order of fFields. The day runs to 31 whatever the month; USchEdit::LimitDay shortens it
// when the end is stored.
constexpr PrdFieldRange kPrdRanges[6] = {{2020, 2999}, {1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 59}};

// Rounds to the nearest whole number, 11.6 to 12. Zero and below give 0, as a negative number
// would wrap to a huge one in the unsigned cast.
uint32_t WholePrd(float v) {
    return v <= 0 ? 0u : static_cast<uint32_t>(std::lround(v));
}

void ShowPane(LPane* pane, bool shown) {
    pane->ChangeState(shown ? LPane::kShow : LPane::kHide);
}

}  // namespace

CSchDateTimeFrame::CSchDateTimeFrame(LHandler* upper, LPane* owner, uint32_t label) : LFrame(upper, owner) {
    // Panes in layout order: 1 label, 2-4 year, month, day, 5 weekday popup, 6-8 hour, minute,
    // second, 9-10 the "/" and 11-12 the ":" separators.
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    (new LTextPane(this, 0))->SetText(strings.GetString(label));
    for (uint32_t i = 0; i < 3; ++i) fFields[i] = new CNumVol(this, 0, 0);
    // Created between the day and the hour because the layout goes by creation order; this is why
    // the number fields are made in two loops.
    fWeekday = new LPopupList(this, LStdCtlSpec());
    for (uint32_t i = 3; i < 6; ++i) fFields[i] = new CNumVol(this, 0, 0);
    for (const char* separator : {"/", "/", ":", ":"}) (new LTextPane(this, 0))->SetText(LString(separator));
    for (uint32_t i = 0; i < 6; ++i) fFields[i]->SetRange(kPrdRanges[i].minimum, kPrdRanges[i].maximum, 1);
    // String 2 becomes item 0, so item k stands for the stored weekday k + 1.
    for (uint32_t i = 2; i <= 8; ++i) fWeekday->AddItem(strings.GetString(i));
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
}

void CSchDateTimeFrame::Show(uint8_t kind, const USchEdit::Fields& f) {
    fShown = f;
    const uint32_t values[6] = {f.year, f.month, f.day, f.hour, f.minute, f.second};
    // Hidden fields are set too, so that Read returns this end's values for them and not those of
    // an earlier Show.
    for (uint32_t i = 0; i < 6; ++i) fFields[i]->SetValue(static_cast<float>(values[i]));
    (void)fWeekday->SetValue(static_cast<int32_t>(f.weekday) - 1);
    // Larger kinds add larger units: kind 2 shows hour, minute and second, kind 4 also the day.
    // Kind 3 has the weekday popup instead of a day. A kind above 6 hides everything, where the >=
    // tests alone would still show five fields.
    const bool shown[6] = {kind == 6, kind >= 5, kind >= 4, kind >= 2, kind >= 1, true};
    for (uint32_t i = 0; i < 6; ++i) ShowPane(fFields[i], kind <= 6 && shown[i]);
    ShowPane(fWeekday, kind == 3);
}

USchEdit::Fields CSchDateTimeFrame::Read() const {
    USchEdit::Fields f = fShown;
    f.year = WholePrd(fFields[0]->GetValue());
    f.month = WholePrd(fFields[1]->GetValue());
    f.day = WholePrd(fFields[2]->GetValue());
    f.hour = WholePrd(fFields[3]->GetValue());
    f.minute = WholePrd(fFields[4]->GetValue());
    f.second = WholePrd(fFields[5]->GetValue());
    f.weekday = static_cast<uint32_t>(fWeekday->GetValue() + 1);
    return f;
}

bool CSchDateTimeFrame::Owns(const LHandler* pane) const {
    // Controls not yet created are null and would match a null sender.
    if (!pane) return false;
    if (pane == fWeekday) return true;
    for (const CNumVol* field : fFields)
        if (pane == field) return true;
    return false;
}

CSchPrdCell::CSchPrdCell(CSchPrdList* list) : CTabFocusPane(list, list), fList(list) {
    // Panes in layout order: 1 the kind header, 2 start, 3 end.
    fKinds = new CHeaderFrame(this, this, CHeaderFrame::kLeft, true, false);
    for (int i = 0; i < 7; ++i) (void)fKinds->AddItem(LString("---"), LTextStyleH());
    fKinds->SetPlaceListener(this);
    fStart = new CSchDateTimeFrame(this, this, 0);
    // Created last: Handle takes a set fEnd as the sign that the row is complete.
    fEnd = new CSchDateTimeFrame(this, this, 1);
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
}

void CSchPrdCell::PlaceKinds() {
    LPanePort port(fKinds);
    LDrawContext ctx(port);
    // Whole units only: a header 300 wide gives each item 42 and leaves 6 over at the right.
    const int32_t width = fKinds->Bounds().Width() / 7;
    for (int32_t i = 0; i < 7; ++i) fKinds->PlaceItem(i, i * width, CHeaderFrame::kLeft, ctx);
}

void CSchPrdCell::Bind(int32_t row) {
    fRow = row;
    CRecord* period = fList->PeriodAt(row);
    CRecordRef ref(&period);
    // A row without a period shows as kind 0. Header items run against the kinds: kind 6 selects
    // item 0, kind 0 item 6, and a kind above 6 passes -1.
    const uint8_t kind = period ? period->GetByte(T::kScepRange) : 0;
    (void)fKinds->Select(kind <= 6 ? 6 - kind : -1);
    fStart->Show(kind, USchEdit::ReadEnd(ref, T::kScepStart));
    fEnd->Show(kind, USchEdit::ReadEnd(ref, T::kScepEnd));
}

LMessage CSchPrdCell::Handle(const LMessage& msg) {
    if (!fEnd) return CTabFocusPane::Handle(msg);  // still being built
    CRecord* period = fList->PeriodAt(fRow);
    CRecordRef ref(&period);
    if (msg.Is(CHeaderFrame_Place) && msg.sender == fKinds) {
        PlaceKinds();
        return LMessage();
    }
    if (msg.Is(CHeaderFrame_Selected) && msg.sender == fKinds) {
        // Both ends are read from the controls before ChooseKind changes the period, since a
        // change can refresh the row.
        if (period && fKinds->Selected() >= 0)
            USchEdit::ChooseKind(ref, this, static_cast<uint32_t>(fKinds->Selected()), fStart->Read(),
                                 fEnd->Read());
        return LMessage();
    }
    for (CSchDateTimeFrame* frame : {fStart, fEnd}) {
        if (msg.sender != frame && !frame->Owns(msg.sender)) continue;
        const uint32_t field = frame == fStart ? T::kScepStart : T::kScepEnd;
        if (msg.Is(CNumVol_Fix) && period) {
            // The whole end is written, as the limit of the day depends on the month and year
            // beside it. The later refresh shows what was stored: in kind 6, 31 typed for April
            // becomes 30.
            USchEdit::WriteEnd(ref, this, field, frame->Read());
            fList->RefreshLater();
            return LMessage();
        }
        if (msg.Is(LPopupList_Changed) && period) {
            // The popup has its own path because WriteEnd does not store the weekday.
            USchEdit::WriteWeekday(ref, this, field, static_cast<uint32_t>(frame->Weekday()->GetValue()));
            return LMessage();
        }
    }
    return CTabFocusPane::Handle(msg);
}

CSchPrdList::CSchPrdList(LPane* owner, CRecordHolder* holder)
    : CRecordListPane(owner, ScrapType(), Edits::kScrap) {
    SetBackColor(LColor::System(0));  // rows are drawn over the window colour, so a row redraws clean
    SetSelectOnFocus(true);           // a field typed in belongs to the selected period
    if (holder) Follow(holder->Observers());
}

CSchPrdList::~CSchPrdList() {
    // Called while this class's overrides and fRefresh still exist; from the base destructor,
    // virtual calls would no longer reach them.
    EndList();
}

LScrapType CSchPrdList::ScrapType() {
    return LScrapType{LString("lumetra.scraptype.quillantorn.schperiod"), 0};
}

bool CSchPrdList::RowList(CRecord*& owner, uint32_t& field) const {
    owner = fEntry;
    field = T::kScevPeriods;
    return fEntry != nullptr;
}

LMessage CSchPrdList::Handle(const LMessage& msg) {
    if (msg.Is(LTimer_Expire) && msg.sender == &fRefresh) {
        RefreshAllCells();
        return LMessage();
    }
    return CRecordListPane::Handle(msg);
}

void CSchPrdList::Show(CRecord* entry) {
    // A record of another type counts as no entry. fEntry is set before the rows are counted
    // because RowList names the list through it, and focus and selection are dropped because they
    // belong to the former entry.
    fEntry = entry && entry->IsOfType(T::kScheduleDomain, T::kSCEV) ? entry : nullptr;
    ResetFocusRecords();
    ClearSelection();
    SetGridSize(1, RecordCount());
    RefreshAllCells();
}

CTabFocusPane* CSchPrdList::CreateCellPane() {
    return new CSchPrdCell(this);
}

bool CSchPrdList::BindCell(LPane* pane, const CLPoint& cell) {
    // The cast below relies on CreateCellPane making nothing but CSchPrdCell.
    if (cell.x != 0 || !PeriodAt(cell.y)) return false;
    static_cast<CSchPrdCell*>(pane)->Bind(cell.y);
    return true;
}
