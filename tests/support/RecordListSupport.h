/*
 * Puts a list pane over a record array so that tests can drive selection, edit commands and drag
 * and drop through real messages. RecordList::Handle offers a message to UListScrap, which edits
 * the record, then brings the row count and selection back in line with the array. UndoDocument
 * can serve as the handler that receives the undo messages of such edits. The pane does not watch
 * the record, so a test that changes the array directly must call SyncRows.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Lib3/LSources/CoreData/CUndoQueue.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LListPane.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPaint.h"
#include "Lib3/LSources/Mac/CDragger.h"
#include "Lib3/LSources/Mac/CListDragDropHelper.h"
#include "Lib3/LSources/Mac/UListScrap.h"
#include "Lib3/LSources/Mac/UPasteboard.h"
#include "tests/support/RecordTestTypes.h"

// A document that owns an undo queue and answers for it.
class UndoDocument : public LHandler {
public:
    UndoDocument() : queue(0x10000) {}
    LMessage Handle(const LMessage& msg) override {
        // An empty message tells the sender that the queue took it; anything else goes on to the
        // base handler.
        if (queue.HandleMessage(msg)) return LMessage();
        return LHandler::Handle(msg);
    }
    CUndoQueue queue;
};

// A list over the elements of a record-array field, with drag and drop of its rows and the edit
// commands, as the application's record lists do. Selected cells are drawn in system colour 3.
class RecordList : public LListPane {
public:
    RecordList(LPane* owner, CRecordRef record, uint32_t field, LScrapType type, LHandler* editor,
               uint32_t flags = 0)
        : LListPane(owner, kSelectMultiple),
          fRecord(record),
          fField(field),
          fType(type),
          fEditor(editor),
          fFlags(flags) {
        fHelper = std::make_unique<CListDragDropHelper>(this, 1, 0);
        SetCellSize(100, 20);
        SyncRows();
    }

    void SyncRows() { SetGridSize(1, int32_t(fRecord->ArrayCount(fField))); }
    CListDragDropHelper& Helper() { return *fHelper; }
    std::vector<int32_t> codes;  // HandleDragDrop answers
    uint32_t lastIndex = 0;

    LMessage Handle(const LMessage& msg) override {
        // The helper is still null while the constructor builds it, so a message sent then goes to
        // the base list.
        if (!fHelper) return LListPane::Handle(msg);
        if (msg.Is(LMenuBar_Ready)) {
            UListScrap::EnableEditCommands(static_cast<LMenuBar*>(msg.sender), Selection(), fType,
                                           fPasteboard);
            return LListPane::Handle(msg);
        }
        if (msg.Is(LMenuItem_Selected)) {
            const LString command = static_cast<LMenuItem*>(msg.sender)->GetFirstCommand();
            uint32_t index = FocusIndex();
            const int32_t r = UListScrap::DoEditCommand(fEditor, fRecord, fField, Selection(), 1, fType,
                                                        LMsgId(command.CStr()), &index, fPasteboard);
            // Cut, paste and delete change the array length, so the rows are counted again before
            // anyone draws or selects.
            SyncRows();
            if (r != 0) return LMessage();
            return LListPane::Handle(msg);
        }
        if (msg.Is(LMsgId("LStdCmd_Cut")) || msg.Is(LMsgId("LStdCmd_Copy")) ||
            msg.Is(LMsgId("LStdCmd_Paste")) || msg.Is(LMsgId("LStdCmd_Delete"))) {
            uint32_t index = FocusIndex();
            const int32_t r = UListScrap::DoEditCommand(fEditor, fRecord, fField, Selection(), 1, fType,
                                                        msg.id, &index, fPasteboard, &Resync, this);
            SyncRows();
            // Zero means the command was not carried out; the message then goes on to the drag and
            // drop code below.
            if (r != 0) return LMessage();
        }
        LMouse* mouse = LMouse::Get();
        const bool click = msg.Is(LMouse_Click) && mouse && msg.sender == mouse;
        // A plain click on a cell already selected. It is worked out before HandleDragDrop runs,
        // while the selection is still as it was at the press.
        const bool heldBack = click && !mouse->IsShiftDown() && !mouse->IsCommandDown() &&
                              !mouse->IsOptionDown() && !mouse->IsControlDown() &&
                              IsSelected(CellAt(MouseLocal()));
        // Handling a drop can destroy this list. The watch lives on the stack, so it can be asked
        // before any member is touched.
        LHandlerWatch watch(this);
        uint32_t index = 0;
        const int32_t r = UListScrap::HandleDragDrop(fEditor, fRecord, fField, Selection(), 1, fType,
                                                     *fHelper, msg, &index, fFlags, &Resync, this);
        if (watch.IsGone()) return LMessage();
        codes.push_back(r);
        if (r > 0) {
            lastIndex = index;
            SyncRows();
            // The answer r is the number of rows now at index. With index 2 and r 3 the region
            // covers rows 2, 3 and 4, its bottom edge being 5. The rows are synced first so that
            // the selection lies inside the grid.
            SetSelection(CRgn(CLRect{0, int32_t(index), 1, int32_t(index) + r}));
        }
        if (r > 0) return LMessage();
        if (r == -2) return LListPane::Handle(msg);  // the drag message goes back to the dragger
        if (r == -1) {
            if (heldBack) {
                // A press on a selected cell may start a drag: the selection waits.
                Dispatch(LMessage(LPane_ReqFocus, this, Upper()));
                // Capture keeps the mouse messages coming here, so the helper can see whether the
                // press turns into a drag.
                return LMessage(LPane_ReqCapture, this, Upper());
            }
            // The dragger's end is passed on untaken, back to the dragger.
            if (msg.Is(CDragger_End)) return LListPane::Handle(msg);
            return LMessage();
        }
        return LListPane::Handle(msg);
    }

    void DrawCell(LDrawContext& ctx, const CLPoint& cell, const CLRect& r) override {
        // The row check keeps the highlight off cells below the last element.
        if (cell.y < Rows() && IsSelected(cell)) LPaint(CRgn(r), LColor::System(3)).Fill(ctx);
    }
    void Draw(LDrawContext& ctx) override {
        LListPane::Draw(ctx);
        // Drawn after the cells, so that their fills do not cover it.
        fHelper->DrawHighlight(ctx);
    }

private:
    // The row where a paste inserts: just below the lowest selected row, or the end of the list
    // with no selection. Rows 1 and 3 selected give 4, even though row 2 is not.
    uint32_t FocusIndex() const {
        const CLRect b = Selection().bounds();
        return Selection().IsEmpty() ? uint32_t(Rows()) : uint32_t(b.bottom);
    }
    // Does nothing, because Handle syncs the rows itself after the calls return.
    static void Resync(void*) {}

    CRecordRef fRecord;
    uint32_t fField;
    LScrapType fType;
    LHandler* fEditor;
    uint32_t fFlags;
    CPasteboardU fPasteboard;
    // Declared last, so it is destroyed first, while the members above still exist.
    std::unique_ptr<CListDragDropHelper> fHelper;
};

// Labels of the elements of a record-array field.
inline std::vector<std::string> Labels(const CRecord* r, uint32_t field) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < r->ArrayCount(field); ++i) out.push_back(rtest::Label(r->GetElement(field, i)));
    return out;
}
