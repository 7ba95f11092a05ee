#pragma once

#include <cstdint>
#include <memory>

#include "Lib3/LSources/CoreData/LCallbackConnection.h"
#include "Lib3/LSources/CoreUI/CCellGridPane.h"
#include "Lib3/LSources/Mac/LScrapType.h"
#include "Lib3/LSources/Mac/UPasteboard.h"

class CRecord;
class CRecordRowDrag;
struct SRecordEvent;

// A one-column list of cells over the elements of one record-array field, a row each: it follows
// the records (inserted, removed and moved elements move rows; a changed element refreshes its
// row), drags rows as undoable edits (CRecordRowDrag) and, with scrap edits on, takes Cut, Copy,
// Paste and Delete on the selected rows as list scraps of its type. A subclass names the field
// (RowList), makes and binds the cells, and calls Follow with its holder's observers. Its
// destructor calls EndList first, while its cells may still reach it. Main thread only.
class CRecordListPane : public CCellGridPane {
public:
    ~CRecordListPane() override;

    LMessage Handle(const LMessage& msg) override;
    // A new width lays the cells out again.
    void BoundsChanged(const CLRect& old) override;
    // The cells, DrawOverCells, then the drag's insertion marker.
    void Draw(LDrawContext& ctx) override;
    uint32_t CellSizeMode() override { return 3; }

    CRecordRowDrag* Drag() const { return fDrag.get(); }
    // The element a row shows; null outside the list or without one.
    CRecord* RowRecord(int32_t row) const;
    int32_t RecordCount() const;

protected:
    enum class Edits : uint8_t { kDragOnly, kScrap };
    // dragFlags: CRecordRowDrag's.
    CRecordListPane(LPane* owner, const LScrapType& type, Edits edits, uint32_t dragFlags = 0);

    // The record and field whose elements are the rows; false without one.
    virtual bool RowList(CRecord*& owner, uint32_t& field) const = 0;
    // Where pasted rows go: the end of the selection, or the end of the list without one.
    virtual uint32_t PasteIndex() const;
    // Every record event of the observed holder; by default FollowList, then a changed element's
    // row is refreshed.
    virtual void OnRecordChange(const SRecordEvent& event);
    // What a subclass draws over the cells, under the drag's marker.
    virtual void DrawOverCells(LDrawContext& ctx) { (void)ctx; }
    // The record of the list is deleted: no rows (by default).
    virtual void ListDeleting();

    // Observes the records from now on, until EndList.
    void Follow(LCallbackList& observers);
    // Rows follow an insert, remove or move in the list's field (rows move alone while the count
    // agrees; otherwise all rows are made again); false when the event was not the field's.
    bool FollowList(const SRecordEvent& event);
    // Stops observing and dragging and drops the cells.
    void EndList();

private:
    static void Observe(void* context, const SRecordEvent* event);

    LScrapType fType;
    Edits fEdits;
    CPasteboardU fPasteboard;
    std::unique_ptr<CRecordRowDrag> fDrag;
    LCallbackConnection fObserver;
};
