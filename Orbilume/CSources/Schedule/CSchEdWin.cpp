/*
 * Builds the schedule editor's window and ties its panes together: the selection in the entry list
 * decides which entry the conditions and periods show, and the test window's date-time decides
 * which entry the list marks. Handle is the hub: it takes the menu commands, the header's and
 * list's layout messages and the test window's changes and closing, and passes the rest to LFrame.
 * New entries and periods are made through the link and USchedule, and the panes are then asked to
 * select the new row. The runner reaches the editor through a pair of functions handed over by
 * InstallAsEditor.
 */
#include "Orbilume/CSources/Schedule/CSchEdWin.h"

#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreUI/CHeaderFrame.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LListPane.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/CSchCtl.h"
#include "Orbilume/CSources/Document/CSchLink.h"
#include "Orbilume/CSources/Document/USchedule.h"
#include "Orbilume/CSources/Schedule/CSchEntryList.h"
#include "Orbilume/CSources/Schedule/CSchPrdList.h"
#include "Orbilume/CSources/Schedule/CSchPrmFrame.h"
#include "Orbilume/CSources/Schedule/CSchTestWin.h"
#include "Orbilume/CSources/Schedule/USchEdit.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

// Each command name is used twice in Handle, to enable the command when the menu bar is made ready
// and to recognise the chosen item.
constexpr const char* kCmdAddEvent = "CSchEdWin_AddEvent";
constexpr const char* kCmdAddPeriod = "CSchEdWin_AddPeriod";
constexpr const char* kCmdTest = "CSchEdWin_Test";
// A titled, closable, miniaturizable and resizable window at the normal level (kind 0 is a
// modal-level dialog: the window stood above every panel and closed on Escape).
constexpr int32_t kDocumentWindowKind = 6;
constexpr int32_t kTestPanelKind = 1;
constexpr const char* kEditFrame = "QLTSCHEDIT";
constexpr const char* kDetailFrame = "QLTSCHFLTF";
constexpr const char* kListHeader = "QLTSCHLIST";
// Where a row's fire button, name and command stand (as the row's layout places them).
constexpr int32_t kCellMargin = 2, kMarkerWidth = 14, kCellGap = 6, kCommandWidth = 110;

void LayOutFrame(LFrame* frame, const char* name) {
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(name), layout)) frame->SetLayout(layout, LFrame::kDescriptionMode);
}

// A pane's left edge in window content coordinates.
int32_t ContentLeft(LPane* pane) {
    // With nullptr the origin is relative to the window, so the results for panes in different
    // frames can be subtracted from each other.
    return pane->GetOriginIn(nullptr).x + pane->Bounds().left;
}

LHandler* MakeWindow(CSchCtl* runner, CSchLink* link) {
    auto* menus = new LOwningMenuBar(nullptr, SRsrcRequest(CSchEdWin::kMenuBarName));
    const LFrameSpec spec(LFrameSpec::kDocument, CMacWindowKindH(new CMacWinKind(kDocumentWindowKind)),
                          menus);
    // The runner is both the handler above the window, which receives its LFrame_Close, and the
    // source of the model.
    return new CSchEdWin(runner, nullptr, link, runner->Model(), spec);
}

void ShowWindow(LHandler* editor) {
    // The cast holds because the factory pairs this function with MakeWindow, which makes nothing
    // but a CSchEdWin.
    static_cast<CSchEdWin*>(editor)->ShowWindow();
}

// Handed over by address, so it has to be an object that lives as long as the program.
const CSchCtl::EditorFactory kFactory{MakeWindow, ShowWindow};

}  // namespace

void CSchEdWin::InstallAsEditor() {
    CSchCtl::SetEditorFactory(&kFactory);
}

CSchEdWin::CSchEdWin(LHandler* upper, LPane* owner, CSchLink* link, CRecordHolder* holder,
                     const LFrameSpec& spec)
    : LFrame(upper, owner, spec), fLink(link) {
    PLAT_DCHECK_MAIN_THREAD();
    SetBackground(LColor::System(1));  // the labels' and headers' ground
    // The window holds the edit frame: 1 the header, 2 the entry list's navigator, 3 the detail
    // frame with 1 the conditions and 2 the periods' navigator.
    auto* edit = new LFrame(this, this);
    fHeader = new CHeaderFrame(this, edit, CHeaderFrame::kLeft, false, true);
    const LStrListRsrcH titles{SRsrcRequest(kListHeader)};
    // Two titles come from the resource and the third from the link. PlaceHeader positions items 0
    // to 2, so the number and order of the titles must agree with it.
    for (uint32_t i = 0; i < 2; ++i) (void)fHeader->AddItem(titles.GetString(i), LTextStyleH());
    (void)fHeader->AddItem(link->HeaderText(), LTextStyleH());
    // The list does not exist yet at this point; a place message that comes this early is met by
    // the null test in PlaceHeader.
    fHeader->SetPlaceListener(this);
    fListNavi = new LListNavi(edit, LListNavi::kVerticalBar, 1);
    fList = new CSchEntryList(fListNavi, link, holder);
    fListNavi->SetListPane(fList);
    auto* detail = new LFrame(this, edit);
    fConditions = new CSchPrmFrame(this, detail, holder);
    fPeriodNavi = new LListNavi(detail, LListNavi::kVerticalBar, 1);
    fPeriods = new CSchPrdList(fPeriodNavi, holder);
    fPeriodNavi->SetListPane(fPeriods);
    // The layouts refer to panes by the order in which they were made, so they are applied after
    // the panes of both frames exist.
    LayOutFrame(detail, kDetailFrame);
    LayOutFrame(edit, kEditFrame);
    const LStrListRsrcH strings{SRsrcRequest(kName)};
    SetWindowTitle(strings.GetString(0));
    LLayoutParts layout;
    if (LoadLayout(SRsrcRequest(kName), layout)) SetLayout(layout, kDescriptionMode);
    // As a pane inside another frame the editor has no window, so there is nothing to fit or to
    // place.
    if (!Window()) return;
    // The layout's size is the fallback; a stored place, when one can be read, replaces it.
    FitWindowToLayout();
    CLRect place;
    if (USchEdit::ReadPlace(fLink->Settings(), kPlaceKey, place)) SetWindowFrame(place);
}

CSchEdWin::~CSchEdWin() {
    // Both places are read while the windows still exist, so the test window's has to be stored
    // before fTest is deleted.
    if (Window()) USchEdit::StorePlace(fLink->Settings().Get(), kPlaceKey, GetWindowFrame());
    if (fTest && fTest->Window())
        USchEdit::StorePlace(fLink->Settings().Get(), kTestPlaceKey, fTest->GetWindowFrame());
    delete fTest;
}

void CSchEdWin::OpenTest() {
    // The test window is made once and afterwards only shown again, so its date-time carries over
    // from one opening to the next.
    if (!fTest) {
        if (Window()) {
            const LFrameSpec spec(LFrameSpec::kFloating,
                                  CMacWindowKindH(new CMacPanelKind(kTestPanelKind, 0)));
            fTest = new CSchTestWin(this, nullptr, spec);
            fTest->FitWindowToLayout();
            CLRect place;
            if (USchEdit::ReadPlace(fLink->Settings(), kTestPlaceKey, place)) fTest->SetWindowFrame(place);
        } else {
            fTest = new CSchTestWin(this, this);  // a frame without window of its own
        }
    }
    fTest->ShowWindow();
    // Marks the list at once; otherwise it would keep the live match until the first
    // CSchTestWin_Change.
    SetTestDateTime(fTest->DateTime());
}

bool CSchEdWin::IsTestShown() const {
    LWindowServices* s = LWindowServices::Get();
    // A test frame without a window of its own counts as not shown, so Escape is then left to
    // LFrame.
    return fTest && fTest->Window() && s && s->IsVisible(fTest->Window());
}

void CSchEdWin::CloseTest() {
    // Hidden, not deleted: fTest stays for the next OpenTest and for the destructor, which stores
    // its place.
    if (fTest) fTest->HideWindow();
    ClearTestDateTime();
}

void CSchEdWin::PlaceHeader() {
    // The titles stand over the fire buttons, the names and the commands of the rows.
    if (!fList || !fHeader) return;
    auto* cell = static_cast<CSchEntryCell*>(fList->GetPrototypeCell());
    LPanePort port(fHeader);
    LDrawContext ctx(port);
    // The button's width is measured on the prototype cell, as it is not a fixed number like the
    // other parts of the row; without a cell it counts as 0.
    const int32_t fire = cell ? cell->FireButton()->PreferredWidth(ctx, 0) : 0;
    // The list and the header may start at different left edges; x turns a position in the row
    // into one in the header.
    const int32_t x = ContentLeft(fList) - ContentLeft(fHeader);
    // With a fire button 40 wide and cells 400 wide the titles land at 2 + 14 + 6 = 22, at 22 + 40
    // + 6 = 68 and at 400 - 2 - 110 = 288, before x is added.
    const int32_t at[3] = {kCellMargin + kMarkerWidth + kCellGap,
                           kCellMargin + kMarkerWidth + kCellGap + fire + kCellGap,
                           fList->CellWidth() - kCellMargin - kCommandWidth};
    for (int32_t i = 0; i < 3; ++i) fHeader->PlaceItem(i, x + at[i], CHeaderFrame::kLeft, ctx);
}

void CSchEdWin::SetTestDateTime(const SchDateTime& dt) {
    fList->SetTestDateTime(dt);
}

void CSchEdWin::ClearTestDateTime() {
    fList->ClearTestDateTime();
}

void CSchEdWin::ShowSelected() {
    const CRgn& selection = fList->Selection();
    // The topmost selected row wins when several are selected. With none selected the entry stays
    // null, and both panes are given null.
    CRecord* entry = nullptr;
    for (int32_t row = 0; row < fList->Rows() && !entry; ++row)
        if (fList->IsSelected({0, row})) entry = fList->EntryAt(row);
    (void)selection;
    fConditions->Show(entry);
    fPeriods->Show(entry);
}

void CSchEdWin::AddEvent() {
    SSchRequest request;
    request.operation = CSchLink::kAddEntry;
    request.index = 0;
    request.editor = this;
    {
        // The inner block limits the undo name to the request; selecting the new row happens
        // outside it.
        CRecordUndo::Named name("Add Event");
        fLink->Request(request);
    }
    // If the request left the list empty there is no row to select.
    if (fList->Rows() == 0) return;
    fList->SelectCell({0, 0});
    fList->RevealCell({0, 0});
    // Called directly because row 0 may have been selected before, in which case the detail panes
    // could go on showing the entry that has just moved down to row 1.
    ShowSelected();
}

void CSchEdWin::AddPeriod() {
    // This is the entry ShowSelected last gave to the conditions, so the period goes to the one on
    // display.
    CRecord* entry = fConditions->Entry();
    if (!entry) return;
    CRecordUndo::Named name("Add Period");
    const int32_t row = USchedule::AppendPeriod(CRecordRef(&entry), this, USchedule::NewPeriod());
    // The new period's row is selected only when it is a row the pane really has; a negative
    // answer ends here.
    if (row < 0 || row >= fPeriods->Rows()) return;
    fPeriods->SelectCell({0, row});
    fPeriods->RevealCell({0, row});
}

LMessage CSchEdWin::Handle(const LMessage& msg) {
    // There is no return in this block, so LFrame::Handle also gets the message after the commands
    // are enabled.
    if (msg.Is(LMenuBar_Ready) && msg.sender) {
        auto* bar = static_cast<LMenuBar*>(msg.sender);
        bar->EnableCommand(kCmdAddEvent);
        bar->EnableCommand(kCmdTest);
        // A period needs an entry to belong to, so this command stays off while the conditions
        // show none.
        if (fConditions && fConditions->Entry()) bar->EnableCommand(kCmdAddPeriod);
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender) {
        auto* item = static_cast<LMenuItem*>(msg.sender);
        if (item->HasCommand(kCmdAddEvent)) {
            AddEvent();
            return LMessage();
        }
        if (item->HasCommand(kCmdAddPeriod)) {
            AddPeriod();
            return LMessage();
        }
        if (item->HasCommand(kCmdTest)) {
            OpenTest();
            return LMessage();
        }
    }
    // Titles are placed again when the header asks for it and when the list's width changes, as
    // the command column is measured from the right edge.
    if ((msg.Is(CHeaderFrame_Place) && fHeader && msg.sender == fHeader) ||
        (msg.Is(CSchEntryList_Resized) && fList && msg.sender == fList)) {
        PlaceHeader();
        return LMessage();
    }
    if (msg.Is(CSchTestWin_Change) && fTest && msg.sender == fTest) {
        SetTestDateTime(fTest->DateTime());
        return LMessage();
    }
    // Answered here, so closing the test window does not go on to the runner, which would delete
    // the editor. The editor's own LFrame_Close has another sender and passes through.
    if (msg.Is(LFrame_Close) && fTest && msg.sender == fTest) {
        CloseTest();
        return LMessage();
    }
    // Escape that reaches this window while the test window shows in front of it closes that one.
    if (msg.Is(LKeyboard_Char) && msg.sender == LKeyboard::Get() && LKeyboard::Get()->Char() == 27 &&
        IsTestShown()) {
        CloseTest();
        return LMessage();
    }
    if (msg.Is(LListPane_SelChange) && fList && msg.sender == fList) {
        ShowSelected();
        return LMessage();
    }
    return LFrame::Handle(msg);
}
