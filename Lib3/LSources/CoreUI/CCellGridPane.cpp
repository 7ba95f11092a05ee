/*
 * Shows a grid of cells through reusable panes tied to cells by records. fHot holds the pane last
 * made ready for pointing, focusing or drawing, fFocus the one with the focus, and fExtras the
 * others, inserted in row order with an unbound spare first. Bind attaches a pane to a cell, while
 * MakeHot, Unfocus and Handle move records between these places. In live mode drawn cells keep
 * panes of their own, which scrolling trims; otherwise one prototype pane is rebound to draw each
 * cell that has no visible pane. A batch in fBatch gathers the invalidation caused on the way.
 */
#include "Lib3/LSources/CoreUI/CCellGridPane.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Lib3/LSources/CoreUI/CTabFocusPane.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPaint.h"

// CPaneUpdateBatch ---------------------------------------------------------------------------------

CPaneUpdateBatch::CPaneUpdateBatch(LPane* pane, std::unique_ptr<Record>& slot)
    : fPane(pane), fSlot(slot), fOwner(!slot) {
    // The first batch on a slot owns it; a nested one finds the slot filled and does nothing, so
    // everything goes out once, when the outermost ends.
    if (!fOwner) return;
    auto record = std::make_unique<Record>();
    // The port is built before the record enters the slot, so a FillPort call made meanwhile takes
    // the ordinary path instead of copying this unfinished port.
    record->port = LPanePort(pane);
    fSlot = std::move(record);
}

CPaneUpdateBatch::~CPaneUpdateBatch() {
    if (!fOwner || !fSlot) return;
    // The record leaves the slot before Invalidate is called; otherwise the grid would add the
    // regions to the same batch again and pass nothing on. A slot already emptied by
    // DeleteCellPanes sends nothing.
    std::unique_ptr<Record> done = std::move(fSlot);
    if (!done->invalid.IsEmpty() || !done->erase.IsEmpty()) fPane->Invalidate(done->invalid, done->erase);
}

// CCellRef -------------------------------------------------------------------------------------------

CCellRef::CCellRef(CCellGridPane* grid, const CLPoint& cell, bool lookUpOnly) : fGrid(grid) {
    // Records are searched before a pane is made, and lookUpOnly rules out making one. A pane that
    // is found but not visible does not count as live: the reference then falls back to the
    // prototype.
    auto live = [&](const CCellGridPane::CellRecord& r) { return r.IsValid() && r.cell == cell; };
    if (live(grid->fHot)) {
        fPane = grid->fHot.pane;
    } else if (live(grid->fFocus)) {
        fPane = grid->fFocus.pane;
    } else if (CCellGridPane::CellRecord* extra = grid->FindExtra(cell)) {
        fPane = extra->pane;
    } else if (!lookUpOnly && grid->InGrid(cell)) {
        // Made hot, then the previous hot cell comes back: the new pane stays in the extra list.
        const CLPoint previous = grid->fHot.cell;
        grid->MakeHot(cell);
        if (grid->fHot.cell == cell) fPane = grid->fHot.pane;
        if (previous.x >= 0 && previous.y >= 0) grid->MakeHot(previous);
    }
    if (fPane && fPane->IsVisible()) {
        fLive = true;
        return;
    }
    fPane = grid->GetPrototypeCell();
    if (fPane) {
        const CLRect at = grid->CellRect(cell);
        // The offset carries the prototype from where it lies to the cell: with the cell at 40, 60
        // and the prototype at 0, 20 it is 40, 40.
        fOffset = {at.left - fPane->Bounds().left, at.top - fPane->Bounds().top};
    }
}

void CCellRef::Redraw(const CLPoint& cell) {
    if (fLive) {
        // A live cell is bound again in the record that holds it, which refreshes its content,
        // selection and state. A cell without a visible pane only has its pixels invalidated, to
        // be drawn anew later.
        if (CCellGridPane::CellRecord* extra = fGrid->FindExtra(cell)) {
            fGrid->Bind(*extra, cell);
        } else if (fGrid->fHot.cell == cell) {
            fGrid->Bind(fGrid->fHot, cell);
        } else if (fGrid->fFocus.cell == cell) {
            fGrid->Bind(fGrid->fFocus, cell);
        }
        return;
    }
    fGrid->InvalidateCells(fGrid->PixelsOfCells(CRgn(CLRect{cell.x, cell.y, cell.x + 1, cell.y + 1})));
}

// CCellGridPane ---------------------------------------------------------------------------------------

CCellGridPane::CCellGridPane(LPane* owner, uint32_t selectionMode, bool keepSelectionOnFocus, bool liveMode)
    : LListPane(owner, selectionMode), fKeepSelection(keepSelectionOnFocus), fLive(liveMode) {}

CCellGridPane::~CCellGridPane() {
    DeleteCellPanes();
}

void CCellGridPane::DeleteCellPanes() {
    // The grid loses its columns before its panes go. Each pane pointer is then nulled before the
    // delete, so a call back into the grid during destruction does not find a dying pane in its
    // record.
    SetGridSize(0, Rows());
    for (auto& r : fExtras) DeletePane(std::exchange(r->pane, nullptr));
    fExtras.clear();
    DeletePane(std::exchange(fPrototype, nullptr));
    fBatch.reset();
    DeletePane(std::exchange(fFocus.pane, nullptr));
    DeletePane(std::exchange(fHot.pane, nullptr));
}

void CCellGridPane::DeletePane(LPane* pane) {
    delete pane;
}

LPane* CCellGridPane::NewCellPane() {
    LPane* pane = CreateCellPane();
    if (!pane) return nullptr;
    // A new pane starts hidden. Bind shows it once it has a cell; the prototype is never shown
    // this way and is drawn by direct calls to Draw.
    pane->ChangeState(kChainHide);
    PrepareCellPane(pane);
    return pane;
}

LPane* CCellGridPane::GetPrototypeCell() {
    if (fPrototype) return fPrototype;
    // The field is set before the cell size is, because CellSizeChanged reads fPrototype and moves
    // it. That may already have put the pane in place, in which case it is told kMoved instead of
    // getting bounds it has.
    fPrototype = NewCellPane();
    if (!fPrototype) return nullptr;
    LPanePort port(this);
    LDrawContext ctx(port);
    SetCellSize(fPrototype->PreferredWidth(ctx, 0), fPrototype->PreferredHeight(ctx, 0));
    const CLRect at = CellRect({0, 0});
    if (fPrototype->Bounds() == at)
        fPrototype->ChangeState(kMoved);
    else
        fPrototype->SetBounds(at);
    return fPrototype;
}

void CCellGridPane::ClearRecord(CellRecord& r) {
    // The pane is hidden but kept, and the cell -1, -1 marks the record as a spare that can be
    // bound to another cell.
    if (r.pane) r.pane->ChangeState(kChainHide);
    r.cell = {-1, -1};
}

void CCellGridPane::MirrorState(LPane* pane) {
    const uint32_t s = State();
    // The grid's own bit and its inherited bit are folded into the one chain state a cell sees.
    // Enabling needs both bits, while either lock bit is enough to lock: a grid that is enabled
    // under a disabled owner disables its cells.
    pane->ChangeState((s & kEnabled) && (s & kChainEnabled) ? kChainEnable : kChainDisable);
    pane->ChangeState((s & (kLocked | kChainLocked)) ? kChainLock : kChainUnlock);
    pane->ChangeState((s & kKeyWindow) ? kKeyOn : kKeyOff);
}

void CCellGridPane::Place(CellRecord& r) {
    if (!r.IsValid()) return;
    const CLRect at = CellRect(r.cell);
    if (r.pane->Bounds() == at)
        r.pane->ChangeState(kMoved);
    else
        r.pane->SetBounds(at);
}

void CCellGridPane::Bind(CellRecord& r, const CLPoint& at) {
    if (!r.pane) return;
    const CLPoint cell = at;  // may be the record's own cell, which clearing resets
    // The pane is hidden while it changes cells, and if the cell is outside the grid or BindCell
    // refuses, the record stays a spare. The cell is stored before Place, which works from it, and
    // showing comes last so that the pane appears in position with its colour and state set.
    ClearRecord(r);
    if (!InGrid(cell) || !BindCell(r.pane, cell)) return;
    r.cell = cell;
    Place(r);
    SetCellSelected(r.pane, cell, IsSelected(cell));
    MirrorState(r.pane);
    // Shown while the grid is, enabled or not: a disabled grid (its window under a modal dialog)
    // still shows its cells, and their panes still take changes.
    if (IsVisible()) r.pane->ChangeState(kChainShow);
}

CCellGridPane::CellRecord* CCellGridPane::FindExtra(const CLPoint& cell, size_t* at) {
    for (size_t i = 0; i < fExtras.size(); ++i)
        if (fExtras[i]->pane && fExtras[i]->cell == cell) {
            if (at) *at = i;
            return fExtras[i].get();
        }
    return nullptr;
}

void CCellGridPane::Reinsert(std::unique_ptr<CellRecord> r) {
    // A record without a pane is simply dropped, so callers can swap with an empty fHot or fFocus
    // and hand over the remainder unchecked.
    if (!r->pane) return;
    if (r->cell.x < 0 || r->cell.y < 0) {
        // A cleared record serves as the spare at the front; one is enough.
        if (!fExtras.empty() && fExtras.front()->cell.x < 0) {
            DeletePane(r->pane);
            return;
        }
        fExtras.insert(fExtras.begin(), std::move(r));
        return;
    }
    auto less = [](const std::unique_ptr<CellRecord>& a, const CLPoint& c) {
        if (a->cell.x < 0) return true;  // the spare stays first
        return a->cell.y != c.y ? a->cell.y < c.y : a->cell.x < c.x;
    };
    // Rows are compared before columns, so the cell x 3, y 1 goes between x 1, y 1 and x 0, y 2.
    // The binary search relies on the list already being in this order.
    auto it = std::lower_bound(fExtras.begin(), fExtras.end(), r->cell, less);
    fExtras.insert(it, std::move(r));
}

void CCellGridPane::EnsureSpare() {
    // Nothing is made while a spare is waiting in front. When no pane can be created the list
    // stays as it was, so callers must not count on a spare afterwards.
    if (!fExtras.empty() && fExtras.front()->cell.x < 0 && fExtras.front()->pane) return;
    auto spare = std::make_unique<CellRecord>();
    spare->pane = NewCellPane();
    if (spare->pane) fExtras.insert(fExtras.begin(), std::move(spare));
}

void CCellGridPane::ExchangeWithFirst(CellRecord& r) {
    if (fExtras.empty()) return;
    std::unique_ptr<CellRecord> first = std::move(fExtras.front());
    fExtras.erase(fExtras.begin());
    // Contents are swapped, not objects: the record passed in takes over the first pane, and what
    // it held goes back to its sorted place, still bound if it had a cell.
    std::swap(*first, r);
    Reinsert(std::move(first));
}

void CCellGridPane::MakeHot(const CLPoint& cell) {
    // A cell that is already hot needs no work. One in the extra list is exchanged with the hot
    // record as it stands, without binding again, so its pane keeps what it was showing.
    if (fHot.pane && fHot.cell == cell) return;
    size_t at = 0;
    if (FindExtra(cell, &at)) {
        std::unique_ptr<CellRecord> extra = std::move(fExtras[at]);
        fExtras.erase(fExtras.begin() + std::ptrdiff_t(at));
        std::swap(*extra, fHot);
        Reinsert(std::move(extra));
        return;
    }
    const bool spareFirst = !fExtras.empty() && fExtras.front()->cell.x < 0;
    // In live mode a spare is made when none is waiting, so that no other cell loses its pane.
    // Otherwise one is made only for an empty list, and later calls take the first extra and bind
    // it to the new cell. With one extra, two panes then take turns: the old hot cell goes to the
    // list while the older one is reused.
    if (fExtras.empty() || (fLive && !spareFirst)) EnsureSpare();
    LPane* leaving = fHot.pane;
    ExchangeWithFirst(fHot);
    if (leaving && leaving != fHot.pane) leaving->ChangeState(kUnfocus);
    Bind(fHot, cell);
}

void CCellGridPane::SetCellSelected(LPane* pane, const CLPoint&, bool selected) {
    // Every cell pane is a frame (CreateCellPane).
    if (pane) static_cast<LFrame*>(pane)->SetBackground(selected ? LColor::System(3) : fPlaceholder);
}

void CCellGridPane::DrawCell(LDrawContext& ctx, const CLPoint& cell, const CLRect& r) {
    auto placeholder = [&] {
        if (!(fPlaceholder.Data() == nullptr)) LPaint(CRgn(r), fPlaceholder).Fill(ctx);
    };
    if (!InGrid(cell)) return placeholder();
    // A visible pane that already belongs to the cell draws it, whichever record it is in; only
    // cells without one go on to the live or prototype path.
    for (CellRecord* rec : {&fHot, &fFocus, FindExtra(cell)})
        if (rec && rec->IsValid() && rec->cell == cell && rec->pane->IsVisible()) {
            rec->pane->Draw(ctx);
            return;
        }
    if (fLive) {
        MakeHot(cell);
        if (fHot.pane && fHot.cell == cell && fHot.pane->IsVisible()) {
            // The pane is remembered because the exchange gives fHot another one. Moving the drawn
            // cell to the list frees the hot record, so the next cell drawn does not displace it.
            LPane* pane = fHot.pane;
            EnsureSpare();
            ExchangeWithFirst(fHot);  // the cell's record joins the list, the spare becomes hot
            pane->Draw(ctx);
            return;
        }
        // Forgetting the cell matters when it was bound but not visible: MakeHot returns early for
        // a cell that is still hot and would not try it again.
        fHot.cell = {-1, -1};
        return placeholder();
    }
    LPane* proto = GetPrototypeCell();
    if (proto) {
        // Binding, colouring and moving the borrowed pane would otherwise invalidate the grid
        // while it is being drawn. The flag suppresses that and is cleared on both ways out, since
        // Invalidate discards everything while it is set.
        fPrototypeDrawing = true;
        if (BindCell(proto, cell)) {
            SetCellSelected(proto, cell, IsSelected(cell));
            if (!(proto->Bounds() == r)) proto->SetBounds(r);
            proto->ChangeState((State() & kEnabled) && (State() & kChainEnabled) ? kChainEnable
                                                                                 : kChainDisable);
            proto->Draw(ctx);
            fPrototypeDrawing = false;
            return;
        }
        fPrototypeDrawing = false;
    }
    placeholder();
}

LPane* CCellGridPane::FindPaneAt(const CLPoint& p) {
    LPane* hit = LListPane::FindPaneAt(p);
    if (hit != this) return hit;
    const CLPoint cell = CellAt(p);
    if (!InGrid(cell)) return this;
    LMouse* mouse = LMouse::Get();
    LHandler* tracker = mouse ? mouse->Tracker() : nullptr;
    auto inside = [&](LPane* pane) { return pane && tracker && LHandler::IsBetween(nullptr, tracker, pane); };
    const bool trackerInLive = inside(fHot.pane) || inside(fFocus.pane);
    // With the mouse tracker inside the hot or focused pane, the hot record is left alone at this
    // step, so a drag does not lose its pane just because the pointer passes over another cell
    // that has one.
    if (!trackerInLive && !(fFocus.IsValid() && fFocus.cell == cell)) MakeHot(cell);
    LPane* answer = nullptr;
    if (fFocus.IsValid() && fFocus.cell == cell) {
        answer = fFocus.pane->FindPaneAt(p);
        // When the pointer is over the focused cell the hot record is no longer needed and becomes
        // a spare, unless the tracker is inside its pane.
        if (fHot.IsValid() && !inside(fHot.pane)) ClearRecord(fHot);
    } else if (fHot.IsValid() && fHot.cell == cell) {
        answer = fHot.pane->FindPaneAt(p);
    } else if (CellRecord* extra = FindExtra(cell)) {
        answer = extra->pane->FindPaneAt(p);
    } else {
        // No record holds the cell, for instance because the tracker prevented the first MakeHot,
        // so it is made hot now after all.
        MakeHot(cell);
        if (fHot.IsValid() && fHot.cell == cell) answer = fHot.pane->FindPaneAt(p);
    }
    return answer ? answer : this;
}

bool CCellGridPane::FindCellOfPane(LPane* pane, CLPoint* cell) const {
    if (!pane) return false;
    auto check = [&](const CellRecord& r) {
        // The pane asked about may be nested inside a cell pane, so the test goes by the handler
        // chain and not by comparing pointers.
        if (!r.IsValid() || !LHandler::IsBetween(nullptr, pane, r.pane)) return false;
        if (cell) *cell = r.cell;
        return true;
    };
    if (check(fHot) || check(fFocus)) return true;
    for (const auto& r : fExtras)
        if (check(*r)) return true;
    return false;
}

bool CCellGridPane::GetFocusCell(CLPoint* cell) const {
    if (!fFocus.IsValid()) return false;
    if (cell) *cell = fFocus.cell;
    return true;
}

void CCellGridPane::Unfocus() {
    if (!fFocus.pane) return;
    // The focus record is emptied before the pane hears kUnfocus, so a nested call to Unfocus
    // returns at once. The pane itself goes to the extra list still bound to its cell.
    auto old = std::make_unique<CellRecord>(std::exchange(fFocus, CellRecord()));
    old->pane->ChangeState(kUnfocus);
    Reinsert(std::move(old));
}

void CCellGridPane::ResetFocusRecords() {
    Unfocus();
}

void CCellGridPane::SetBackColor(const LColor& colour) {
    fPlaceholder = colour;
    SetOwnBackgroundBit(!(colour.Data() == nullptr));
    InvalidateCells(CRgn(Bounds()));
}

// The callback may rebind or move a record's pane but must not add or remove extras, as that would
// invalidate the loop over the list.
void CCellGridPane::ForEachLive(void (*fn)(CCellGridPane*, CellRecord&, void*), void* ctx) {
    if (fHot.IsValid()) fn(this, fHot, ctx);
    if (fFocus.IsValid()) fn(this, fFocus, ctx);
    for (auto& r : fExtras)
        if (r->IsValid()) fn(this, *r, ctx);
}

void CCellGridPane::PlaceLive() {
    ForEachLive([](CCellGridPane* g, CellRecord& r, void*) { g->Place(r); }, nullptr);
}

void CCellGridPane::TrimLive() {
    if (!fLive) return;
    // The kept range is half open and has a margin on every side: with first row 10, 5 visible
    // rows and a margin of m, rows 10 - m up to but not including 15 + m stay.
    const int32_t lo = FirstRow() - kLiveMargin, hi = FirstRow() + VisibleRows() + kLiveMargin;
    const int32_t left = FirstColumn() - kLiveMargin, right = FirstColumn() + VisibleColumns() + kLiveMargin;
    bool spareKept = false;
    for (auto it = fExtras.begin(); it != fExtras.end();) {
        CellRecord& r = **it;
        const bool far = r.cell.y < lo || r.cell.y >= hi || r.cell.x < left || r.cell.x >= right;
        if (r.cell.x >= 0 && !far) {
            ++it;
            continue;
        }
        if (r.cell.x < 0 && !spareKept) {
            spareKept = true;
            ++it;
            continue;
        }
        // If no spare has been seen, the first far pane becomes one instead of being deleted. Both
        // the erase and the insert invalidate iterators, so the scan restarts just behind the
        // front; looking at kept records again does no harm. Further far panes and surplus spares
        // are deleted.
        if (far && !spareKept) {
            ClearRecord(r);
            spareKept = true;
            std::unique_ptr<CellRecord> spare = std::move(*it);
            it = fExtras.erase(it);
            fExtras.insert(fExtras.begin(), std::move(spare));
            it = fExtras.begin() + 1;
            continue;
        }
        DeletePane(r.pane);
        it = fExtras.erase(it);
    }
    // The spare goes first.
    std::stable_partition(fExtras.begin(), fExtras.end(), [](const auto& r) { return r->cell.x < 0; });
}

uint32_t CCellGridPane::PaneCount() const {
    // Spares and the prototype count here, whereas LiveCellCount takes only records bound to a
    // cell.
    uint32_t n = (fPrototype ? 1 : 0) + (fHot.pane ? 1 : 0) + (fFocus.pane ? 1 : 0);
    for (const auto& r : fExtras) n += r->pane ? 1 : 0;
    return n;
}

uint32_t CCellGridPane::LiveCellCount() const {
    uint32_t n = (fHot.IsValid() ? 1 : 0) + (fFocus.IsValid() ? 1 : 0);
    for (const auto& r : fExtras) n += r->IsValid() ? 1 : 0;
    return n;
}

void CCellGridPane::Scrolled() {
    // Panes are placed for the new scroll position before the far ones are trimmed.
    PlaceLive();
    TrimLive();
    LListPane::Scrolled();
}

void CCellGridPane::BoundsChanged(const CLRect& old) {
    // Cell positions depend on the grid's left and top edge, so a change of size alone leaves them
    // in place and the panes are only told kMoved.
    if (old.left == Bounds().left && old.top == Bounds().top)
        ForEachLive([](CCellGridPane*, CellRecord& r, void*) { r.pane->ChangeState(kMoved); }, nullptr);
    else
        PlaceLive();
    LListPane::BoundsChanged(old);
}

void CCellGridPane::CellSizeChanged(int32_t width, int32_t height) {
    if (fPrototype) fPrototype->SetBounds(CellRect({0, 0}));
    PlaceLive();
    if (fLive) return LListPane::CellSizeChanged(width, height);
    // Outside live mode only the pixels not covered by live panes are invalidated here. The panes
    // were placed first, so their new bounds are what is cut out.
    CRgn area(Bounds());
    ForEachLive(
        [](CCellGridPane*, CellRecord& r, void* a) { *static_cast<CRgn*>(a) -= CRgn(r.pane->Bounds()); },
        &area);
    InvalidateCells(area);
}

void CCellGridPane::InvalidateCells(const CRgn& pixels) {
    CRgn r = pixels;
    r &= CRgn(Bounds());
    if (r.IsEmpty()) return;
    // Without a placeholder colour the region must be erased as well, as DrawCell then fills
    // nothing behind a cell it cannot show.
    Invalidate(r, (fPlaceholder.Data() == nullptr) ? r : CRgn());
}

void CCellGridPane::Invalidate(const CRgn& invalid, const CRgn& erase) {
    if (fPrototypeDrawing) return;  // the prototype draws borrowed: nothing reaches the grid
    if (fBatch) {
        fBatch->invalid |= invalid;
        fBatch->erase |= erase;
        return;
    }
    LListPane::Invalidate(invalid, erase);
}

void CCellGridPane::FillPort(LPanePort& port) {
    if (fBatch)
        port = fBatch->port;
    else
        LListPane::FillPort(port);
    if (!(fPlaceholder.Data() == nullptr)) port.background = fPlaceholder;
    if (!fLive) port.flags = 1;
}

void CCellGridPane::Draw(LDrawContext& ctx) {
    // Binding panes during the draw can invalidate the grid; the batch holds this back until
    // drawing is over.
    CPaneUpdateBatch batch(this, fBatch);
    LListPane::Draw(ctx);
}

void CCellGridPane::RefreshCell(const CLPoint& cell) {
    if (!InGrid(cell)) return;
    // Lookup only: refreshing a cell must not create a pane for it.
    CCellRef ref(this, cell, true);
    ref.Redraw(cell);
}

void CCellGridPane::RefreshAllCells() {
    ForEachLive([](CCellGridPane* g, CellRecord& r, void*) { g->Bind(r, r.cell); }, nullptr);
    InvalidateCells(CRgn(Bounds()));
}

void CCellGridPane::ReleaseCells() {
    for (CellRecord* r : {&fHot, &fFocus}) {
        ClearRecord(*r);
        if (r->pane) PrepareCellPane(r->pane);
    }
    for (auto& r : fExtras) {
        ClearRecord(*r);
        if (r->pane) PrepareCellPane(r->pane);
    }
    // One spare is kept.
    while (fExtras.size() > 1) {
        DeletePane(fExtras.back()->pane);
        fExtras.pop_back();
    }
}

void CCellGridPane::SelectionChanged(const CRgn& changed, const CRgn&) {
    // A selection takes the focus away from the cell, except when fKeepSelection is set and the
    // focused cell is itself selected. Clearing the selection leaves the focus alone.
    if (!Selection().IsEmpty() && fFocus.IsValid() && !(fKeepSelection && IsSelected(fFocus.cell))) Unfocus();
    ForEachLive(
        [](CCellGridPane* g, CellRecord& r, void* c) {
            const CRgn& ch = *static_cast<const CRgn*>(c);
            if (ch.Contain(CLRect{r.cell.x, r.cell.y, r.cell.x + 1, r.cell.y + 1}))
                g->SetCellSelected(r.pane, r.cell, g->IsSelected(r.cell));
        },
        const_cast<CRgn*>(&changed));
}

void CCellGridPane::CellsInserted(int32_t axis, int32_t index, int32_t count) {
    CPaneUpdateBatch batch(this, fBatch);
    auto shift = [&](CellRecord& r) -> bool {  // false when the record's cell went
        if (!r.IsValid()) return true;
        int32_t& at = axis == 0 ? r.cell.x : r.cell.y;
        // A negative count removes cells. With index 3 and count -2, cell 2 stays, cell 4 becomes
        // 2, which is below the index and so is gone, and cell 5 becomes 3 and is kept.
        if (at < index) return true;
        at += count;
        if (at >= index) return true;
        r.pane->ChangeState(kUnfocus);
        ClearRecord(r);
        return false;
    };
    (void)shift(fHot);
    (void)shift(fFocus);
    std::vector<std::unique_ptr<CellRecord>> keep;
    std::vector<std::unique_ptr<CellRecord>> gone;
    for (auto& r : fExtras) (shift(*r) ? keep : gone).push_back(std::move(r));
    fExtras = std::move(keep);
    // The records here were all cleared, so Reinsert keeps at most one as the spare and deletes
    // the other panes. The surviving list must be back in fExtras first, since that is where it
    // looks for a spare.
    for (auto& r : gone) Reinsert(std::move(r));
    std::sort(fExtras.begin(), fExtras.end(), [](const auto& a, const auto& b) {
        if ((a->cell.x < 0) != (b->cell.x < 0)) return a->cell.x < 0;
        return a->cell.y != b->cell.y ? a->cell.y < b->cell.y : a->cell.x < b->cell.x;
    });
    PlaceLive();
    // Cells from the index on may now stand for other content and are bound again; those before it
    // are untouched. The temporary array lives until the whole call has ended.
    ForEachLive(
        [](CCellGridPane* g, CellRecord& r, void* c) {
            const int32_t* ai = static_cast<const int32_t*>(c);
            if ((ai[0] == 0 ? r.cell.x : r.cell.y) >= ai[1]) g->Bind(r, r.cell);
        },
        std::array<int32_t, 2>{axis, index}.data());
}

// The cells take the prototype's preferred size, or the grid's own width or height as the size
// mode says.
void CCellGridPane::SizeCellsToPrototype() {
    LPanePort port(this);
    LDrawContext ctx(port);
    PrepareCellPane(fPrototype);
    const int32_t pw = fPrototype->PreferredWidth(ctx, 0), ph = fPrototype->PreferredHeight(ctx, 0);
    const int32_t w = Bounds().Width(), h = Bounds().Height();
    int32_t cw = pw, ch = ph;
    switch (CellSizeMode()) {
        case 1:
            cw = w;
            break;
        case 2:
            ch = h;
            break;
        case 3:
            cw = w;
            // The height can grow to the preferred one but does not shrink: a current 20 with a
            // preferred 16 stays 20, and a preferred 24 makes it 24. Mode 4 does the same for the
            // width.
            ch = std::max(CellHeight(), ph);
            break;
        case 4:
            cw = std::max(CellWidth(), pw);
            ch = h;
            break;
        default:
            // A single column that already fills the width goes on filling it, and likewise a
            // single row with the height.
            if (Columns() == 1 && CellWidth() == w) cw = w;
            if (Rows() == 1 && CellHeight() == h) ch = h;
            break;
    }
    SetCellSize(cw, ch);
}

void CCellGridPane::StateChanged(uint32_t op) {
    LListPane::StateChanged(op);
    CPaneUpdateBatch batch(this, fBatch);
    const uint32_t s = State();
    auto all = [&](uint32_t cellOp) {
        ForEachLive(
            [](CCellGridPane*, CellRecord& r, void* o) { r.pane->ChangeState(*static_cast<uint32_t*>(o)); },
            &cellOp);
    };
    auto has = [&](uint32_t bits) { return (s & bits) == bits; };
    bool redraw = false;
    switch (op) {
        case kShow:
        case kChainShow:
            if (IsVisible()) all(kChainShow);
            break;
        case kHide:
            // The cells need telling only if the other visibility bit is still set; if it is not,
            // they were hidden already. kChainHide and the disabling and locking cases use the
            // same reasoning with their own pairs of bits.
            if (s & kChainShown) all(kChainHide);
            break;
        case kChainHide:
            if (s & kShown) all(kChainHide);
            break;
        case kEnable:
        case kChainEnable:
            if (has(kEnabled | kChainEnabled)) all(kChainEnable), redraw = true;
            break;
        case kDisable:
            if (s & kChainEnabled) all(kChainDisable), redraw = true;
            break;
        case kChainDisable:
            if (s & kEnabled) all(kChainDisable), redraw = true;
            break;
        case kMoved:
            all(kMoved);
            break;
        case kBackgroundChanged:
            // With a placeholder colour of its own the grid does not depend on the background
            // behind it, so the cells are not told.
            if ((fPlaceholder.Data() == nullptr)) all(kBackgroundChanged);
            break;
        case kFocus:
            if (fFocus.IsValid()) fFocus.pane->ChangeState(kFocus);
            break;
        case kUnfocus:
            Unfocus();
            break;
        case kLock:
            if (!(s & kChainLocked)) all(kChainLock), redraw = true;
            break;
        case kUnlock:
        case kChainUnlock:
            if (!(s & (kLocked | kChainLocked))) all(kChainUnlock), redraw = true;
            break;
        case kChainLock:
            if (!(s & kLocked)) all(kChainLock), redraw = true;
            break;
        case kKeyOn:
        case kKeyOff:
            all(op), redraw = true;
            break;
        case kRelayout: {
            all(kRelayout);
            if (fPrototype) fPrototype->ChangeState(kRelayout);
            // Panes get kRelayout while still bound, then lose their cells. The new cell size is
            // taken from the prototype before the whole grid is invalidated.
            ReleaseCells();
            redraw = true;
            if (fPrototype) SizeCellsToPrototype();
            InvalidateCells(CRgn(Bounds()));
            break;
        }
        default:
            break;
    }
    // Outside live mode, cells without a pane show the state only through the prototype, so they
    // have to be drawn again. In live mode the panes react to the change themselves.
    if (redraw && !fLive) InvalidateCells(CRgn(Bounds()));
}

LPane* CCellGridPane::FindFocusable() {
    LPane* p = LListPane::FindFocusable();
    if (!p) return nullptr;
    if (fFocus.IsValid()) {
        LPane* inner = fFocus.pane->FindFocusable();
        return inner ? inner : this;
    }
    return p;
}

int32_t CCellGridPane::PreferredWidth(LDrawContext& ctx, int32_t kind) {
    if (kind < 0) return LListPane::PreferredWidth(ctx, kind);
    if (LPane* proto = GetPrototypeCell()) {
        // Drawing leaves the prototype bound to the last cell it showed, so it is prepared again
        // before it is measured.
        PrepareCellPane(proto);
        return proto->PreferredWidth(ctx, kind);
    }
    return CellWidth();
}

int32_t CCellGridPane::PreferredHeight(LDrawContext& ctx, int32_t kind) {
    if (kind < 0) return LListPane::PreferredHeight(ctx, kind);
    if (LPane* proto = GetPrototypeCell()) {
        PrepareCellPane(proto);
        return proto->PreferredHeight(ctx, kind);
    }
    return CellHeight();
}

bool CCellGridPane::FocusCellAt(const CLPoint& cell, const CLPoint& point) {
    ResetFocusRecords();
    // Scroll by the least amount that shows the cell fully.
    int32_t fc = FirstColumn(), fr = FirstRow();
    // At least one cell is assumed to fit. With a count of 0 and cell 7, the sum below would give
    // 7 - 0 + 1 = 8 and scroll past the cell. With 4 fitting and first column 2, it gives 7 - 4 +
    // 1 = 4.
    const int32_t fvc = std::max(FullyVisibleColumns(), 1), fvr = std::max(FullyVisibleRows(), 1);
    if (cell.x < fc) fc = cell.x;
    if (cell.x >= fc + fvc) fc = cell.x - fvc + 1;
    if (cell.y < fr) fr = cell.y;
    if (cell.y >= fr + fvr) fr = cell.y - fvr + 1;
    SetScrollPos(fc, fr);
    MakeHot(cell);
    if (!fHot.IsValid() || !(fHot.cell == cell)) return false;
    // The rectangle is taken after scrolling, because the point is relative to the cell and must
    // be turned into the cell's present position.
    const CLRect r = CellRect(cell);
    return fHot.pane->FocusNearest({r.left + point.x, r.top + point.y});
}

bool CCellGridPane::KeyNavigate(uint32_t key) {
    if (key < LKeyboard::kNaviLeft || key > LKeyboard::kNaviDown) return false;
    const bool horizontal = key == LKeyboard::kNaviLeft || key == LKeyboard::kNaviRight;
    const bool backward = key == LKeyboard::kNaviLeft || key == LKeyboard::kNaviUp;
    if (Columns() == 1 && horizontal) {
        // In a single column the horizontal keys have no neighbour to go to. They move the focus
        // inside the cell if it is at least as wide as it is high; otherwise false leaves the key
        // to the other handling. A single row treats the vertical keys likewise.
        if (CellWidth() < CellHeight()) return false;
        (void)fFocus.pane->TakeFocus(backward ? 1 : 0, false);
        return true;
    }
    if (Rows() == 1 && !horizontal) {
        if (CellHeight() < CellWidth()) return false;
        (void)fFocus.pane->TakeFocus(backward ? 1 : 0, false);
        return true;
    }
    const CLPoint start = fFocus.cell;
    const CLPoint step{horizontal ? (backward ? -1 : 1) : 0, horizontal ? 0 : (backward ? -1 : 1)};
    auto advance = [&](CLPoint c) {
        return CLPoint{std::clamp(c.x + step.x, 0, std::max(Columns() - 1, 0)),
                       std::clamp(c.y + step.y, 0, std::max(Rows() - 1, 0))};
    };
    CLPoint target = advance(start);
    if (target == start) return true;  // at the edge: no move
    LPane* focusable = fFocus.pane->FindFocusable();
    if (!focusable) return true;
    const CLRect cr = CellRect(start);
    const CLRect fb = focusable->Bounds();
    const CLPoint origin = focusable->GetOriginIn(this);
    // The aim is the middle of the focused pane relative to its cell, worked out before any
    // scrolling. With origin 100, bounds 10 to 50 and the cell's left edge at 120 it is 100 + 30 -
    // 120 = 10, and the same spot is tried in the next cell.
    const CLPoint aim{origin.x + (fb.left + fb.right) / 2 - cr.left,
                      origin.y + (fb.top + fb.bottom) / 2 - cr.top};
    for (;;) {
        // Cells that accept no focus are passed over one step at a time. Clamping makes the step
        // stand still at the edge, which ends the loop, and the focus then goes back to the
        // starting cell.
        if (FocusCellAt(target, aim)) return true;
        const CLPoint next = advance(target);
        if (next == target) {
            (void)FocusCellAt(start, aim);
            return true;
        }
        target = next;
    }
}

LMessage CCellGridPane::Handle(const LMessage& msg) {
    if (fPrototype && msg.sender == fPrototype) return LMessage();  // the prototype's own traffic
    // KeyNavigate uses the focused pane without checking it, so a valid focus record is required
    // here.
    if (msg.Is(LKeyboard_Down) && fFocus.IsValid()) {
        LKeyboard* kb = LKeyboard::Get();
        if (kb && KeyNavigate(kb->GetNaviKey())) return LMessage();
    }
    LMouse* mouse = LMouse::Get();
    if (msg.Is(LMouse_Click) && mouse && msg.sender == mouse) {
        if (!InGrid(CellAt(MouseLocal()))) ChangeState(kUnfocus);
        return LListPane::Handle(msg);
    }
    if (msg.Is(LPane_Constructing)) return LMessage();
    if (msg.Is(LPane_Destructing) && msg.sender != this) {
        auto* pane = static_cast<LPane*>(msg.sender);
        // The pane is already being destroyed, so the record just forgets it and nothing is
        // deleted.
        for (CellRecord* r : {&fHot, &fFocus})
            if (r->pane == pane) *r = CellRecord();
        return LMessage();
    }
    if (msg.Is(LPane_ReqFocus) && msg.sender && msg.sender != this) {
        auto* sender = static_cast<LPane*>(msg.sender);
        CLPoint cell;
        if (!FindCellOfPane(sender, &cell)) return LListPane::Handle(msg);
        // If the request comes from inside the focused cell, no record moves. Otherwise the record
        // that holds the cell trades places with fFocus: the old focus record goes to the extra
        // list or becomes the hot one, so its pane stays available.
        if (!(fFocus.IsValid() && LHandler::IsBetween(nullptr, sender, fFocus.pane))) {
            size_t at = 0;
            if (FindExtra(cell, &at) && !(fHot.IsValid() && fHot.cell == cell)) {
                std::unique_ptr<CellRecord> extra = std::move(fExtras[at]);
                fExtras.erase(fExtras.begin() + std::ptrdiff_t(at));
                if (fFocus.pane) fFocus.pane->ChangeState(kUnfocus);
                std::swap(*extra, fFocus);
                Reinsert(std::move(extra));
            } else if (fHot.IsValid() && fHot.cell == cell) {
                if (fFocus.pane && fFocus.IsValid()) fFocus.pane->ChangeState(kUnfocus);
                std::swap(fHot, fFocus);
            }
        }
        if (fSelectOnFocus && !IsSelected(cell))
            SelectCell(cell);
        else if (!(fKeepSelection && IsSelected(cell)))
            ClearSelection();
        // If the grid already has the focus, no further kFocus reaches StateChanged, so the cell
        // is told here. The record is tested again because a selection change can drop it through
        // Unfocus.
        if ((State() & kFocused) && fFocus.IsValid()) fFocus.pane->ChangeState(kFocus);
        // The request goes on with the grid as its sender, so the panes above deal with the grid
        // and not with a cell pane.
        return LMessage(LPane_ReqFocus, this, Upper());
    }
    return LListPane::Handle(msg);
}
