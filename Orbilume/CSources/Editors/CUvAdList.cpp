/*
 * Edits a list of universe ranges, one record per row, in Art-Net or sACN numbering. UUvAd holds
 * the arithmetic between a stored number and its shown parts. CUvAdList supplies the records and
 * the numbering mode, and makes the cells. A cell's Bind copies a record into the controls; its
 * Handle goes the other way, merging an edited part into the stored number and writing it through
 * the list. Both look the record up by row number each time, so a cell keeps no record pointer of
 * its own.
 */
#include "Orbilume/CSources/Editors/CUvAdList.h"

#include <algorithm>

#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreData/CMainLoopUI.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/SRecordEvent.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/Mac/CRecordRowDrag.h"
#include "Lib3/LSources/Mac/UListScrap.h"
#include "Orbilume/CSources/DmxIn/CUvAdTypes.h"
#include "Orbilume/CSources/Engine/FormatArtNetAddress.h"
#include "Platform/Foundation/Check.h"

namespace {

using U = CUvAdTypes;

// Takes 64 bits so that sums such as univ + flws, made of any two 32-bit numbers from a record,
// can't overflow before they are limited.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) {
    return static_cast<int32_t>(std::min(std::max(v, lo), hi));
}

int32_t Whole(float v) {
    // Rounds halves away from zero: 4.5 gives 5 and -4.5 gives -5, where the bare cast would give
    // 4 and -4.
    return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

void LayOutUvAdList(LFrame* frame, const char* name) {
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(name), layout)) frame->SetLayout(layout, LFrame::kDescriptionMode);
}

CNumVol* Knob(LFrame* owner, float lo, float hi) {
    auto* k = new CNumVol(owner, 0, 0);
    k->SetRange(lo, hi, 1);
    return k;
}

}  // namespace

int32_t UUvAd::Last(int32_t univ, int32_t flws) {
    return Clamp(int64_t(univ) + int64_t(flws), 0, kMaxUniverse);
}

int32_t UUvAd::WithNet(int32_t univ, int32_t net) {
    // Replaces the net and keeps the low byte: 0x0123 with net 5 gives 0x0523.
    return (Clamp(net, 0, 127) << 8 | (univ & 0xFF)) & kMaxUniverse;
}

int32_t UUvAd::WithSubNet(int32_t univ, int32_t subNet) {
    // 0x0123 with sub-net 15 gives 0x0103 | 0xF0 = 0x01F3. The final mask is needed because 0xFF0F
    // lets bit 15 of the old number through.
    return ((univ & 0xFF0F) | Clamp(subNet, 0, 15) << 4) & kMaxUniverse;
}

int32_t UUvAd::WithUniverse(int32_t univ, int32_t universe) {
    return ((univ & 0xFFF0) | Clamp(universe, 0, 15)) & kMaxUniverse;
}

int32_t UUvAd::FromSacn(int32_t sacn) {
    // sACN counts from 1: 1 gives 0 and 32768 gives 32767, while 0 and below also give 0.
    return Clamp(int64_t(sacn) - 1, 0, kMaxUniverse);
}

int32_t UUvAd::FromCount(int32_t count) {
    // flws counts the universes after the first, so a count of 1 is stored as 0.
    return Clamp(int64_t(count) - 1, 0, kMaxUniverse);
}

LString UUvAd::LastArtNetText(int32_t univ, int32_t flws) {
    char text[10];
    FormatArtNetAddress(Last(univ, flws), text);
    return LString(text);
}

CUvAdCell::CUvAdCell(CUvAdList* list) : CTabFocusPane(list, list), fList(list) {
    PLAT_DCHECK_MAIN_THREAD();
    // Panes in layout order: 1 the Art-Net frame (1 Net, 2 Sub-Net, 3 Universe, 4-5 the "/"), 2 the
    // sACN frame (1 Universe), 3 the last universe, 4 Count, 5 the address.
    fArtNet = new LFrame(this, this);
    fNet = Knob(fArtNet, 0, 127);
    fSubNet = Knob(fArtNet, 0, 15);
    fUniverse = Knob(fArtNet, 0, 15);
    for (int i = 0; i < 2; ++i) (void)(new LTextPane(fArtNet, 0))->SetText(LString("/"));
    fSacnFrame = new LFrame(this, this);
    fSacn = Knob(fSacnFrame, 1, 32768);
    fLast = new LTextPane(this, 0);
    fCount = Knob(this, 1, 32768);
    fAddress = new LEditText(this, 0, 0);
    LayOutUvAdList(fArtNet, kArtNetName);
    LayOutUvAdList(fSacnFrame, kSacnName);
    LayOutUvAdList(this, kName);
}

void CUvAdCell::Bind(int32_t row) {
    // Set even when the row has no record; the controls then keep what they showed, and later
    // edits find no record and do nothing.
    fRow = row;
    CRecord* r = fList->RowAt(row);
    if (!r) return;
    const int32_t univ = r->GetInt(U::kUvadUniverse);
    const int32_t flws = r->GetInt(U::kUvadFollowing);
    const bool sacn = fList->SacnMode();
    fArtNet->ChangeState(sacn ? kHide : kShow);
    fSacnFrame->ChangeState(sacn ? kShow : kHide);
    if (sacn) {
        // Last with nothing following is just univ held to 0-32767, so the knob gets 1-32768 even
        // from a record out of range.
        fSacn->SetValue(float(UUvAd::Last(univ, 0) + 1));
        (void)fLast->SetText(LString(std::to_string(UUvAd::Last(univ, flws) + 1).c_str()));
    } else {
        fNet->SetValue(float(UUvAd::Net(univ)));
        fSubNet->SetValue(float(UUvAd::SubNet(univ)));
        fUniverse->SetValue(float(UUvAd::Universe(univ)));
        (void)fLast->SetText(UUvAd::LastArtNetText(univ, flws));
    }
    // A stored 3 shows as 4, and a negative number from a record shows as 1.
    fCount->SetValue(float(Clamp(int64_t(flws) + 1, 1, 32768)));
    fAddress->SetText(r->GetString(U::kUvadAddress));
}

void CUvAdCell::CommitAddress() {
    CRecord* r = fList->RowAt(fRow);
    if (!r) return;
    const CRecordRef ref(&r);
    const LString text = fAddress->GetText();
    // An unchanged text writes nothing, so Return and the loss of focus after it don't store the
    // same address twice.
    if (!(r->GetString(U::kUvadAddress) == text)) (void)ref.SetString(fList, U::kUvadAddress, text);
}

LMessage CUvAdCell::Handle(const LMessage& msg) {
    // The address is the last control made, so once it is set the others exist too.
    if (!fAddress) return CTabFocusPane::Handle(msg);  // still being built
    if (msg.Is(CNumVol_Fix) && msg.sender) {
        CRecord* r = fList->RowAt(fRow);
        if (!r) return LMessage();
        const CRecordRef ref(&r);
        // A knob holds only one part of the number; the stored universe supplies the remaining
        // bits.
        const int32_t univ = r->GetInt(U::kUvadUniverse);
        const int32_t v = Whole(static_cast<CNumVol*>(msg.sender)->GetValue());
        int32_t field = U::kUvadUniverse, value = univ;
        if (msg.sender == fNet) {
            value = UUvAd::WithNet(univ, v);
        } else if (msg.sender == fSubNet) {
            value = UUvAd::WithSubNet(univ, v);
        } else if (msg.sender == fUniverse) {
            value = UUvAd::WithUniverse(univ, v);
        } else if (msg.sender == fSacn) {
            value = UUvAd::FromSacn(v);
        } else if (msg.sender == fCount) {
            field = U::kUvadFollowing;
            value = UUvAd::FromCount(v);
        } else {
            return CTabFocusPane::Handle(msg);
        }
        CRecordUndo::Named name("Universe Change");
        if (r->GetInt(field) != value)
            (void)ref.SetInt(fList, field, value);
        else
            Bind(fRow);  // a clamped entry shows the stored value again
        return LMessage();
    }
    if (msg.sender == fAddress && msg.Is(LEditText_Unfocused)) {
        CommitAddress();
        return LMessage();
    }
    if (msg.sender == fAddress && msg.Is(LEditText_Down)) {
        const uint32_t ch = CMainLoopUI::Get() ? CMainLoopUI::Get()->KeyChar() : 0;
        // 13 is Return and 3 is Enter; other keys go on to the base pane.
        if (ch == 13 || ch == 3) {
            CommitAddress();
            return LMessage();
        }
    }
    return CTabFocusPane::Handle(msg);
}

// A record that is not a UVAS counts as none: fUvas stays null, RowList reports no list and AddRow
// returns -1.
CUvAdList::CUvAdList(LPane* owner, CRecordHolder* holder, CRecord* uvas)
    : CRecordListPane(owner, ScrapType(), Edits::kScrap),
      fUvas(uvas && uvas->IsOfType(U::kDomain, U::kUVAS) ? uvas : nullptr) {
    SetBackColor(LColor::System(0));
    if (holder) Follow(holder->Observers());
    SetGridSize(1, RecordCount());
}

CUvAdList::~CUvAdList() {
    // Done while the object is still a CUvAdList; from the base destructor, virtual calls such as
    // RowList would no longer reach this class.
    EndList();
}

LScrapType CUvAdList::ScrapType() {
    return LScrapType{LString("lumetra.scraptype.quillantorn.uvad"), 0};
}

bool CUvAdList::RowList(CRecord*& owner, uint32_t& field) const {
    owner = fUvas;
    field = U::kUvasList;
    return fUvas != nullptr;
}

// At the focus row, or at the end.
uint32_t CUvAdList::PasteIndex() const {
    CLPoint focus;
    return static_cast<uint32_t>(GetFocusCell(&focus) ? focus.y : RecordCount());
}

void CUvAdList::ListDeleting() {
    // Cleared before the base runs, so RowList no longer hands out the record that is going.
    fUvas = nullptr;
    CRecordListPane::ListDeleting();
}

void CUvAdList::SetSacnMode(bool sacn) {
    const uint8_t flag = sacn ? 1 : 0;
    if (flag == fSacn) return;
    // Must be set before the refresh, since Bind asks SacnMode which frame to show.
    fSacn = flag;
    RefreshAllCells();
}

int32_t CUvAdList::AddRow() {
    if (!fUvas) return -1;
    const CLRect selected = Selection().bounds();
    const int32_t count = RecordCount();
    // The bottom of the selection is one past its last row: with rows 2 and 3 selected the new row
    // goes in at 4. The limit covers a selection that reaches beyond the rows.
    const int32_t at = Selection().IsEmpty() ? count : std::min(selected.bottom, count);
    CRecord* r = CRecord::New(U::Uvad());
    if (!r) return -1;
    if (!CRecordRef(&fUvas).InsertRecord(this, U::kUvasList, uint32_t(at), r)) return -1;
    // Selected only after the insertion has succeeded; on the failures above the old selection
    // stays.
    SetSelection(CRgn(CLRect{0, at, 1, at + 1}));
    RevealCell({0, at});
    return at;
}

CTabFocusPane* CUvAdList::CreateCellPane() {
    return new CUvAdCell(this);
}

bool CUvAdList::BindCell(LPane* pane, const CLPoint& cell) {
    if (cell.x != 0 || !RowAt(cell.y)) return false;
    // The cast holds because CreateCellPane makes nothing but CUvAdCell.
    static_cast<CUvAdCell*>(pane)->Bind(cell.y);
    return true;
}
