/*
 * Shows the conditions of one schedule entry as text and weekday buttons and stores each edit at
 * once. Show sets fEntry and Refresh copies its strings into the controls; Handle takes their
 * change messages and writes the matching string back under a named undo step. Changes made
 * elsewhere arrive through the holder's observer and lead to another Refresh. fStoring keeps a
 * field's own edit from coming back that way.
 */
#include "Orbilume/CSources/Schedule/CSchPrmFrame.h"

#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Schedule/CWeekList.h"
#include "Orbilume/CSources/Schedule/USchEdit.h"
#include "Platform/Foundation/Check.h"

namespace {
using T = CDocModelTypes;
}  // namespace

CSchPrmFrame::CSchPrmFrame(LHandler* upper, LPane* owner, CRecordHolder* holder)
    : LFrame(upper, owner), fHolder(holder) {
    PLAT_DCHECK_MAIN_THREAD();
    // Panes in layout order: 1-6 the fields, 7 the week list, 8-14 the labels.
    for (LEditText*& field : fFields) field = new LEditText(this, LEditText::kSingleLine, 0);
    fWeek = new CWeekList(this);
    const LStrListRsrcH labels{SRsrcRequest(kName)};
    for (uint32_t i = 0; i < 7; ++i) (new LTextPane(this, 0))->SetText(labels.GetString(i));
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    if (fHolder) fHolderObserver = LCallbackConnection(fHolder->Observers(), this, &CSchPrmFrame::Observe);
    Show(nullptr);
}

CSchPrmFrame::~CSchPrmFrame() = default;

uint32_t CSchPrmFrame::RecordField(uint32_t i) {
    // Same order as fFields, so one index serves both. The index is not checked; callers keep it
    // at 0 to 5.
    static const uint32_t kFields[6] = {T::kScevYear, T::kScevMonth,  T::kScevDay,
                                        T::kScevHour, T::kScevMinute, T::kScevSecond};
    return kFields[i];
}

void CSchPrmFrame::Show(CRecord* entry) {
    // A record that is not a schedule entry is treated like null: the frame is emptied and
    // disabled.
    fEntry = entry && entry->IsOfType(T::kScheduleDomain, T::kSCEV) ? entry : nullptr;
    ChangeState(fEntry ? kEnable : kDisable);
    Refresh();
}

void CSchPrmFrame::Refresh() {
    for (uint32_t i = 0; i < 6; ++i) {
        const LString text = fEntry ? fEntry->GetString(RecordField(i)) : LString();
        // Only a differing text is set, so a change to one condition leaves the other fields
        // untouched.
        if (!(fFields[i]->GetText() == text)) fFields[i]->SetText(text);
    }
    fWeek->SetMask(fEntry ? USchEdit::WeekMaskOf(fEntry->GetString(T::kScevWeekday)) : 0);
}

LMessage CSchPrmFrame::Handle(const LMessage& msg) {
    if (msg.Is(LEditText_Change) && fEntry && msg.sender) {
        for (uint32_t i = 0; i < 6; ++i) {
            if (msg.sender != fFields[i]) continue;
            // Set around SetString so that a change notice sent during the call does not refresh
            // the field being typed in.
            fStoring = true;
            CRecordUndo::Named name("Condition Change");
            (void)CRecordRef(&fEntry).SetString(this, RecordField(i), fFields[i]->GetText(),
                                                CRecordRef::kMergeContinuous);
            fStoring = false;
            return LMessage();
        }
    }
    if (msg.Is(CWeekList_Changed) && fWeek && msg.sender == fWeek) {
        if (fEntry) {
            // Needs no fStoring: a Refresh caused by this edit works from the text just stored.
            CRecordUndo::Named name("Weekday Change");
            (void)CRecordRef(&fEntry).SetString(this, T::kScevWeekday, USchEdit::WeekTextOf(fWeek->Mask()));
        }
        return LMessage();
    }
    return LFrame::Handle(msg);
}

void CSchPrmFrame::Observe(void* context, const SRecordEvent* event) {
    static_cast<CSchPrmFrame*>(context)->OnRecordChange(*event);
}

void CSchPrmFrame::OnRecordChange(const SRecordEvent& event) {
    if (!fEntry) return;
    // The event may carry no record, hence the null test before the ancestor check. fEntry is a
    // plain pointer, so it must be dropped while the record is still being deleted.
    const CRecord* record = event.record.Get();
    if (event.kind == SRecordEvent::kDeleting && record && CRecordRef(&fEntry).HasAncestor(record)) {
        Show(nullptr);  // the entry, or a record holding it, is leaving
        return;
    }
    // Only changes of the entry itself count, not those of records below it.
    if (record == fEntry && event.kind == SRecordEvent::kValueChanged && !fStoring) Refresh();
}
