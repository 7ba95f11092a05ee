/*
 * Runs a modal Open or Save panel built from the framework's own panes: a folder popup, a file
 * list, a name field and two buttons. Begin resets the answer and enters the start folder, Step
 * runs the dialog until a result is set, and End hides the window; RunModal does all three. GoTo
 * is the path for changing folders and refills both the popup and the list. Clicks, keys and the
 * default button meet in EnterOrConfirm, which either enters a folder or sets the chosen path and
 * the result. The rows of the list index fEntries, so the two must change together.
 */
#include "Common/ObjC/MFilePanel.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Common/ObjC/CEditText.h"
#include "Common/ObjC/CEmbeddedFrame.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CSimpleMessageDialog.h"
#include "Common/ObjC/LEditText.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LListNavi.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Platform/AppKit/Bell.h"
#include "Platform/AppKit/FilePackage.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/StandardFolders.h"
#include "Platform/Foundation/TextEncoding.h"

namespace {

constexpr uint32_t kPanelWindowKind = 3;
constexpr int32_t kWidth = 520;
constexpr int32_t kListHeight = 260;
constexpr int32_t kMargin = 12;
constexpr double kPrefixPause = 1.0;  // seconds after which typing starts a new prefix

// These are shared by all panels. A hook that is set replaces the built-in message box, and its
// context pointer is handed back to it with each call.
LHandler* gUpper = nullptr;
MFilePanel::ReplaceQuestion gReplace = nullptr;
void* gReplaceContext = nullptr;
MFilePanel::Notice gNotice = nullptr;
void* gNoticeContext = nullptr;

// stat follows links, so a link to a folder counts as a folder; a path that cannot be read counts
// as none.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so a link whose target is gone still counts as an existing item
// and leads to the replace question.
bool PanelPathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The folder as the file system resolves it (links and "..", so entering a link loop goes nowhere).
std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    // When the path cannot be resolved, for instance because it does not exist, it is returned
    // unchanged.
    if (!::realpath(path.c_str(), buf)) return path;
    return buf;
}

// "/a/b" gives "/a", while "/a" and "/" both give "/". Repeated calls therefore end at "/", which
// the loop in FillLocations relies on.
std::string Parent(const std::string& folder) {
    if (folder.size() <= 1) return "/";
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string Leaf(const std::string& folder) {
    if (folder == "/") return "/";
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

bool AskReplace(const std::string& path) {
    // The hook's answer is final; the message box appears only when no hook is set.
    if (gReplace) return gReplace(path, gReplaceContext);
    CSimpleMessageDialog box(MFilePanel::DefaultUpper(), nullptr);
    const std::string text = "\xE2\x80\x9C" + plat::ValidUtf8(Leaf(path)) +
                             "\xE2\x80\x9D already exists. Do you want to replace it?";
    return box.Run(LString(text.c_str()), 0, true) == 1;
}

void Tell(const std::string& text) {
    if (gNotice) {
        gNotice(text, gNoticeContext);
        return;
    }
    CSimpleMessageDialog box(MFilePanel::DefaultUpper(), nullptr);
    (void)box.Run(LString(text.c_str()), 0, false);
}

// Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters stay as they are and must
// match exactly.
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

// MFileCell.

MFileCell::MFileCell(LPane* grid) : CTabFocusPane(grid, grid), fGrid(grid), fText(new LTextPane(this, 0)) {
    ChangeState(kChainShow);
    ChangeState(kChainEnable);
}

void MFileCell::Bind(const std::string& text) {
    (void)fText->SetText(LString(text.c_str()));
    PlaceText();
}

void MFileCell::BoundsChanged(const CLRect& old) {
    CTabFocusPane::BoundsChanged(old);
    PlaceText();
}

int32_t MFileCell::PreferredWidth(LDrawContext&, int32_t) {
    return std::max<int32_t>(fGrid->Bounds().Width(), 100);
}

int32_t MFileCell::PreferredHeight(LDrawContext&, int32_t) {
    return MFilePanel::kRowHeight;
}

// Leaves 4 units at the sides and 2 above and below. The lower limits keep the rectangle from
// turning inside out: a cell 3 wide gives left 4 and right 4, not right -1.
void MFileCell::PlaceText() {
    const CLRect b = Bounds();
    fText->SetBounds({4, 2, std::max(4, b.Width() - 4), std::max(2, b.Height() - 2)});
}

// MFileGrid.

MFileGrid::MFileGrid(LPane* owner, MFilePanel* panel)
    : CCellGridPane(owner, kSelectSingle, true, false), fPanel(panel) {
    SetCellSize(100, MFilePanel::kRowHeight);
}

// Empties the grid while this class's overrides still answer; once this body has ended, virtual
// calls no longer reach CreateCellPane and BindCell here.
MFileGrid::~MFileGrid() {
    SetGridSize(0, 0);
}

// The panel sees a key press first, and keys it does not use go on to the grid's own handling.
LMessage MFileGrid::Handle(const LMessage& msg) {
    if (msg.Is(LKeyboard_Down) && msg.sender == LKeyboard::Get() && fPanel->HandleListKey())
        return LMessage();
    return CCellGridPane::Handle(msg);
}

LPane* MFileGrid::FindPaneAt(const CLPoint& p) {
    // The rows take no clicks of their own: the list selects.
    return Bounds().Contain(p) ? this : nullptr;
}

void MFileGrid::BoundsChanged(const CLRect& old) {
    CCellGridPane::BoundsChanged(old);
    // The single column follows the width of the list. A width of zero is passed over, so the
    // cells keep their last usable size.
    if (Bounds().Width() != CellWidth() && Bounds().Width() > 0)
        SetCellSize(Bounds().Width(), MFilePanel::kRowHeight);
}

CTabFocusPane* MFileGrid::CreateCellPane() {
    return new MFileCell(this);
}

// Returns false for a cell outside the one column or past the entries. An ordinary folder is shown
// with a slash after its name, while a package looks like a file.
bool MFileGrid::BindCell(LPane* pane, const CLPoint& cell) {
    const auto& entries = fPanel->Entries();
    if (cell.x != 0 || cell.y < 0 || size_t(cell.y) >= entries.size()) return false;
    const MFileEntry& e = entries[size_t(cell.y)];
    static_cast<MFileCell*>(pane)->Bind(e.folder && !e.package ? e.shown + "/" : e.shown);
    return true;
}

// MFilePanel.

LHandler* MFilePanel::DefaultUpper() {
    if (gUpper) return gUpper;
    // The application root, above the main loop: it runs the modal steps.
    CMacMainLoop* loop = CMacMainLoop::Get();
    return loop ? (loop->Upper() ? loop->Upper() : loop) : nullptr;
}

void MFilePanel::SetDefaultUpper(LHandler* upper) {
    gUpper = upper;
}

void MFilePanel::SetReplaceQuestion(ReplaceQuestion question, void* context) {
    gReplace = question;
    gReplaceContext = context;
}

void MFilePanel::SetNotice(Notice notice, void* context) {
    gNotice = notice;
    gNoticeContext = context;
}

// The grid is created inside fNavi, so fNavi has to be initialised before fGrid. The kind chooses
// the label, the button title and the window title.
MFilePanel::MFilePanel(LHandler* upper, Kind kind)
    : LModalDialog(upper, nullptr,
                   LFrameSpec(LFrameSpec::kModal, CMacWindowKindH(new CMacWinKind(kPanelWindowKind)))),
      MFilePanelBase(kind),
      fMessage(new LTextPane(this, 0)),
      fLocation(new LPopupList(this, LStdCtlSpec{})),
      fNavi(new LListNavi(this, LListNavi::kVerticalBar, 1)),
      fGrid(new MFileGrid(fNavi, this)) {
    PLAT_DCHECK_MAIN_THREAD();
    fNavi->SetListPane(fGrid);
    fNameLabel = new LTextPane(this, 0);
    (void)fNameLabel->SetText(LString(kind == kSavePanel ? "Save As:" : "Location:"));
    fName = new LEditText(this, LEditText::kSingleLine, 0);
    fCancel = new LStdButton(this, LStdCtlSpec{});
    fCancel->SetTitle(LString("Cancel"));
    fOK = new LStdButton(this, LStdCtlSpec{});
    fOK->SetTitle(LString(kind == kSavePanel ? "Save" : "Open"));
    SetDefaultButton(fOK);
    SetCancelButton(fCancel);
    SetWindowTitle(LString(kind == kSavePanel ? "Save" : "Open"));
    // At the corner: the window manager centres it clear of the other windows when it shows.
    SetWindowFrame({0, 0, kWidth, kListHeight + 160});
    // The layout uses all the panes without null checks, so it has to come after they have been
    // created.
    LayOutPanes();
}

MFilePanel::~MFilePanel() {
    // Takes the accessory view out of the window while the panes that the new layout touches still
    // exist. The view itself is not deleted here.
    SetAccessoryView(nullptr);
}

plat::Window* MFilePanel::HostWindow() const {
    return Window() ? Window()->NativeWindow() : nullptr;
}

// The old view leaves its superview before the base class replaces it. The new one is attached by
// LayOutPanes, and setting the same view again does nothing.
void MFilePanel::SetAccessoryView(CEmbeddedFrame* view) {
    CEmbeddedFrame* old = AccessoryView();
    if (old == view) return;
    if (old) old->View()->RemoveFromSuperview();
    MFilePanelBase::SetAccessoryView(view);
    LayOutPanes();
}

void MFilePanel::BoundsChanged(const CLRect& old) {
    LModalDialog::BoundsChanged(old);
    // A mere move needs no new layout, since the panes are placed relative to the panel.
    if (Bounds().Width() != old.Width() || Bounds().Height() != old.Height()) LayOutPanes();
}

// Stacks the panes from the top and ties the buttons to the bottom; the list takes the height left
// between. For bounds of 520 by 420 without message or accessory, the popup starts at y 12, the
// list runs from 42 to 344, the name field from 352 to 374 and the buttons from 384 to 408. An
// accessory view shortens the list by its own height and sits between the name field and the
// buttons.
void MFilePanel::LayOutPanes() {
    const CLRect b = Bounds();
    const int32_t w = std::max<int32_t>(b.Width(), 200);
    const int32_t right = w - kMargin;
    int32_t y = kMargin;
    const bool hasMessage = !Message().empty();
    fMessage->SetBounds({kMargin, y, right, y + (hasMessage ? 18 : 0)});
    y += hasMessage ? 24 : 0;
    fLocation->SetBounds({kMargin, y, std::min(right, kMargin + 300), y + 22});
    y += 30;
    CEmbeddedFrame* acc = AccessoryView();
    const int32_t accH = acc ? acc->Bounds().Height() : 0;
    const int32_t nameH = 30;
    // The bottom is worked out from a height of at least y + 100, and the list keeps at least 40
    // units, so a very small panel yields no negative sizes.
    const int32_t bottom = std::max<int32_t>(b.Height(), y + 100) - kMargin - 24;
    const int32_t listBottom = std::max(y + 40, bottom - 10 - accH - nameH);
    fNavi->SetBounds({kMargin, y, right, listBottom});
    y = listBottom + 8;
    fNameLabel->SetBounds({kMargin, y + 3, kMargin + 80, y + 21});
    fName->SetBounds({kMargin + 84, y, right, y + 22});
    y += nameH;
    if (acc) {
        plat::View* content = HostWindow() ? HostWindow()->ContentView() : nullptr;
        // The view is attached once, when a native window exists and does not hold it yet; after
        // that, or while there is no window, only its frame is set.
        if (content && acc->View()->Superview() != content)
            acc->AttachTo(content, {double(kMargin), double(y)});
        else
            acc->View()->SetFrame({double(kMargin), double(y), double(acc->Bounds().Width()), double(accH)});
    }
    fOK->SetBounds({right - 90, bottom, right, bottom + 24});
    fCancel->SetBounds({right - 190, bottom, right - 100, bottom + 24});
}

// Popup item i stands for fLocations[i], so each AddItem needs its matching entry. The folder
// comes first, then its parents: "/a/b" lists "b", "a" and "/".
void MFilePanel::FillLocations() {
    fLocation->RemoveAll();
    fLocations.clear();
    for (std::string p = fFolder;; p = Parent(p)) {
        fLocation->AddItem(LString(plat::ValidUtf8(Leaf(p)).c_str()));
        fLocations.push_back(p);
        if (p == "/") break;
    }
    const std::string home = plat::StandardFolderPath(plat::StandardFolder::kCurrentUser, false);
    const std::string places[] = {home,
                                  plat::StandardFolderPath(plat::StandardFolder::kDesktop, false),
                                  plat::StandardFolderPath(plat::StandardFolder::kDocuments, false),
                                  plat::StandardFolderPath(plat::StandardFolder::kDownloads, false),
                                  plat::StandardFolderPath(plat::StandardFolder::kMusic, false),
                                  plat::StandardFolderPath(plat::StandardFolder::kPictures, false),
                                  plat::StandardFolderPath(plat::StandardFolder::kMovies, false)};
    bool separated = false;
    for (const std::string& p : places) {
        // Leaves out folders that are missing or already listed, such as a home folder that is a
        // parent of the current one.
        if (p.empty() || !IsFolder(p) ||
            std::find(fLocations.begin(), fLocations.end(), p) != fLocations.end())
            continue;
        // The separator is added just before the first extra place, so none appears when there are
        // no extras. Its empty path tells Handle to ignore it.
        if (!separated) {
            fLocation->AddItem(LString());
            fLocations.emplace_back();
            separated = true;
        }
        fLocation->AddItem(LString(plat::ValidUtf8(Leaf(p)).c_str()));
        fLocations.push_back(p);
    }
    // Item 0 is the current folder.
    fLocation->SetValue(0);
}

// Reads the folder again and keeps the selection by name, since row numbers may shift when files
// come or go. If the item is gone, nothing stays selected. Before the first GoTo there is no
// folder and nothing happens.
void MFilePanel::Reload() {
    if (fFolder.empty()) return;
    const int32_t row = SelectedRow();
    const std::string keep = row >= 0 ? fEntries[size_t(row)].name : std::string();
    // The selection and the cells are dropped before fEntries changes, because the cells are
    // filled from it by row.
    fGrid->ClearSelection();
    fGrid->ReleaseCells();
    fEntries = List(fFolder);
    fGrid->SetGridSize(1, int32_t(fEntries.size()));
    fGrid->RefreshAllCells();
    fNavi->UpdateScrollBars();
    if (!keep.empty())
        for (size_t i = 0; i < fEntries.size(); ++i)
            if (fEntries[i].name == keep) SelectRow(int32_t(i));
    fGrid->InvalidateCells(CRgn(fGrid->Bounds()));
}

// Resolves the path, falls back to a folder that exists, and rebuilds the popup and the list from
// it. The previous folder is kept aside because fFolder is overwritten before it is compared.
void MFilePanel::GoTo(const std::string& folder) {
    PLAT_DCHECK_MAIN_THREAD();
    const std::string target = NearestExistingFolder(Resolved(folder));
    const std::string previous = fFolder;
    fFolder = target;
    // Typing in the new folder starts a new name.
    fPrefix.clear();
    FillLocations();
    fGrid->SetScrollPos(0, 0);
    Reload();
    // Going up selects the folder we came from.
    if (!previous.empty() && Parent(previous) == fFolder) {
        const std::string leaf = Leaf(previous);
        for (size_t i = 0; i < fEntries.size(); ++i)
            if (fEntries[i].name == leaf) SelectRow(int32_t(i));
    }
}

void MFilePanel::GoUp() {
    if (fFolder != "/") GoTo(Parent(fFolder));
}

// Returns -1 when nothing is selected or the selected row lies past the entries, so callers may
// index fEntries with any result that is not negative.
int32_t MFilePanel::SelectedRow() const {
    const CLPoint c = fGrid->FirstSelected();
    return c.y >= 0 && size_t(c.y) < fEntries.size() ? c.y : -1;
}

// A row out of range clears the selection, which the arrow keys use in an empty list. In a Save
// panel a file's name is copied into the name field; a folder leaves the typed name alone.
void MFilePanel::SelectRow(int32_t row) {
    if (row < 0 || size_t(row) >= fEntries.size()) {
        fGrid->ClearSelection();
        return;
    }
    fGrid->SelectCell({0, row});
    fGrid->RevealCell({0, row});
    if (PanelKind() == kSavePanel && !fEntries[size_t(row)].folder)
        fName->SetText(LString(fEntries[size_t(row)].name.c_str()));
}

// Selects the first row whose shown name starts with the prefix, ignoring ASCII case: "do" finds
// "Documents". Without a match the selection stays as it was.
bool MFilePanel::SelectByPrefix(const std::string& prefix) {
    if (prefix.empty()) return false;
    for (size_t i = 0; i < fEntries.size(); ++i) {
        const std::string& n = fEntries[i].shown;
        if (n.size() < prefix.size()) continue;
        bool same = true;
        for (size_t k = 0; k < prefix.size() && same; ++k) same = Fold(n[k]) == Fold(prefix[k]);
        if (same) {
            SelectRow(int32_t(i));
            return true;
        }
    }
    return false;
}

// Setting result 1 makes Step report OK. The true it returns is passed up by the callers to say
// that the panel has its answer; false means it stays open.
bool MFilePanel::Confirm(const std::string& path) {
    SetChosenPath(path);
    SetResult(1);
    return true;
}

std::string MFilePanel::TypedText() const {
    const LString text = fName->GetText();
    return std::string(text.CStr(), text.Length());
}

// Checks run from the typed name to the final one, and each failure leaves the panel open. An
// existing folder's name is entered instead of saved to.
bool MFilePanel::ConfirmSave() {
    const std::string typed = TypedText();
    if (!IsValidSaveName(typed)) {
        plat::Bell::Ring();
        return false;
    }
    if (IsFolder(Join(fFolder, typed))) {
        GoTo(Join(fFolder, typed));
        return false;
    }
    // ".obm" alone would be a hidden file that no Open panel lists.
    if (typed[0] == '.') {
        Tell("\xE2\x80\x9C" + plat::ValidUtf8(typed) +
             "\xE2\x80\x9D would be a hidden file. Type a name before the extension.");
        fName->TakeFocus(0, true);
        fName->SelectAll();
        return false;
    }
    // Written with the chosen type's extension: the question and the answer are about that name.
    const std::string name = NameWithType(typed);
    const std::string path = Join(fFolder, name);
    // The name is checked again because the added extension can make it invalid or turn it into
    // the name of a folder.
    if (!IsValidSaveName(name) || IsFolder(path)) {
        plat::Bell::Ring();
        return false;
    }
    // The question is asked only if something has that path, and a refusal returns to the panel
    // with the name still in the field.
    if (PanelPathExists(path) && !AskReplace(path)) return false;
    return Confirm(path);
}

bool MFilePanel::OpenTyped(const std::string& typed) {
    const std::string path =
        TypedPath(fFolder, typed, plat::StandardFolderPath(plat::StandardFolder::kCurrentUser, false));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        Tell("\xE2\x80\x9C" + plat::ValidUtf8(typed) + "\xE2\x80\x9D does not exist.");
        fName->TakeFocus(0, true);
        fName->SelectAll();
        return false;
    }
    const bool folder = S_ISDIR(st.st_mode);
    // A package counts as a file unless the panel treats packages as folders, so it normally falls
    // through to the confirmation.
    if (folder && (TreatsFilePackagesAsDirectories() || !plat::IsFilePackage(path))) {
        GoTo(path);
        // The typed path has been used up. Left in the field, it would win over the list at the
        // next Return.
        fName->SetText(LString());
        ListTakesKeys();
        return false;
    }
    // A panel that chooses folders rejects an ordinary file here; a package still passes, being a
    // directory on disk.
    if (!CanChooseFiles() && !folder) {
        plat::Bell::Ring();
        return false;
    }
    return Confirm(path);
}

void MFilePanel::ListTakesKeys() {
    // Keys that no pane holds go to the list.
    if (fName->State() & kFocused) fName->ChangeState(kUnfocus);
}

void MFilePanel::TypeIntoNameField(const std::string& text) {
    fGrid->ClearSelection();
    fName->SetText(LString(text.c_str()));
    // The field has an editor only while it holds the focus, so the focus must be taken before the
    // caret is set.
    fName->TakeFocus(0, true);
    // Puts the caret after the text so that typing goes on from there. The byte count serves as
    // the position because HandleListKey passes ASCII characters only.
    if (CEditText* editor = fName->Editor()) editor->SetSelection(uint32_t(text.size()), 0);
}

// Decides what Return, the default button or a double click does. In an Open panel a typed path
// comes before the selected row, unless the call comes from the list. Returns true only when an
// answer was set.
bool MFilePanel::EnterOrConfirm(bool fromList) {
    if (PanelKind() == kOpenPanel && !fromList) {
        const std::string typed = TypedText();
        if (!typed.empty()) return OpenTyped(typed);
    }
    const int32_t row = SelectedRow();
    const MFileEntry* e = row >= 0 ? &fEntries[size_t(row)] : nullptr;
    const bool enterable = e && e->folder && (TreatsFilePackagesAsDirectories() || !e->package);
    if (PanelKind() == kSavePanel) {
        // In a Save panel the default button enters a selected folder only if the list has the
        // focus; otherwise the typed name is saved.
        const bool listFocused = fGrid->State() & kFocused;
        if (enterable && (fromList || listFocused)) {
            GoTo(Join(fFolder, e->name));
            return false;
        }
        return ConfirmSave();
    }
    if (!CanChooseFiles()) {  // the folder chooser
        // A double click enters the folder, while the default button chooses it. Without a folder
        // row to enter, the folder being shown is the answer.
        if (enterable && fromList) {
            GoTo(Join(fFolder, e->name));
            return false;
        }
        return Confirm(enterable ? Resolved(Join(fFolder, e->name)) : fFolder);
    }
    if (!e) return false;
    if (enterable) {
        GoTo(Join(fFolder, e->name));
        return false;
    }
    return Confirm(Join(fFolder, e->name));
}

// Returns true when the key was used, so that the callers stop passing it on.
bool MFilePanel::HandleListKey() {
    LKeyboard* kb = LKeyboard::Get();
    if (!kb) return false;
    const uint8_t c = kb->Char();
    const uint32_t navi = kb->GetNaviKey();
    // The list's own keys choose from the list: a path typed before no longer counts.
    const bool listKey = c == 8 || c == 127 || navi == LKeyboard::kNaviUp || navi == LKeyboard::kNaviDown ||
                         (c > 32 && c < 127 && !kb->IsCommandDown() && !kb->IsControlDown());
    if (listKey && PanelKind() == kOpenPanel) fName->SetText(LString());
    // Option with the up arrow goes to the parent folder, so it has to be tested before the plain
    // arrows.
    if (c == 8 || c == 127 || (navi == LKeyboard::kNaviUp && kb->IsOptionDown())) {
        GoUp();
        return true;
    }
    if (navi == LKeyboard::kNaviUp || navi == LKeyboard::kNaviDown) {
        const int32_t row = SelectedRow();
        // With no selection the row is -1, and either arrow selects row 0. In an empty list Down
        // gives min(0, -1) = -1 and Up gives 0, both out of range, so SelectRow only clears the
        // selection.
        const int32_t next = navi == LKeyboard::kNaviUp
                                 ? (row <= 0 ? 0 : row - 1)
                                 : std::min<int32_t>(row + 1, int32_t(fEntries.size()) - 1);
        SelectRow(next);
        return true;
    }
    if (c > 32 && c < 127 && !kb->IsCommandDown() && !kb->IsControlDown()) {
        const double now = plat::ClockNow();
        // The pause is measured from the last key, not the first: "d" and "o" typed half a second
        // apart search for "do", but after more than a second "o" starts a new search.
        if (now - fPrefixTime > kPrefixPause) fPrefix.clear();
        fPrefixTime = now;
        fPrefix.push_back(char(c));
        // A slash or tilde starts a path, so the characters gathered so far move to the name field
        // and typing continues there.
        if (PanelKind() == kOpenPanel && (c == '/' || c == '~')) {
            TypeIntoNameField(fPrefix);
            fPrefix.clear();
            return true;
        }
        (void)SelectByPrefix(fPrefix);
        return true;
    }
    return false;
}

LMessage MFilePanel::Handle(const LMessage& msg) {
    LHandler* sender = msg.sender;
    if (sender == this && msg.Is(LDialog_Default)) {
        (void)EnterOrConfirm(false);
        return LMessage();
    }
    // Result 2 makes Step report Cancel, and the path is emptied so that no earlier choice
    // remains.
    if (sender == this && msg.Is(LDialog_Escape)) {
        SetChosenPath(std::string());
        SetResult(2);
        return LMessage();
    }
    if (msg.Is(LPopupList_Changed) && sender == fLocation) {
        const int32_t i = fLocation->GetValue();
        if (i >= 0 && size_t(i) < fLocations.size() && !fLocations[size_t(i)].empty())
            GoTo(fLocations[size_t(i)]);
        return LMessage();
    }
    if (msg.Is(LListPane_Clicked) && sender == fGrid) {
        // Clearing the typed path lets the default button act on the clicked row.
        if (PanelKind() == kOpenPanel) {
            fName->SetText(LString());
            ListTakesKeys();
        }
        LMouse* mouse = LMouse::Get();
        // A double click acts on the row as if it had been opened from the list.
        if (mouse && mouse->CurrentEvent().clickCount >= 2) (void)EnterOrConfirm(true);
        return LMessage();
    }
    if (msg.Is(LKeyboard_Down) && sender == LKeyboard::Get()) {
        const bool nameFocused = fName->State() & kFocused;
        const uint8_t c = LKeyboard::Get()->Char();
        // Return, Enter and Escape are left to the base dialog, and keys typed while the name
        // field has the focus do not move the list.
        if (!nameFocused && c != 13 && c != 3 && c != 27 && HandleListKey()) return LMessage();
    }
    return LModalDialog::Handle(msg);
}

// Result and path are reset first, since a result left from an earlier run would end the new one
// at once. The layout is repeated because the message may have been set after construction.
void MFilePanel::Begin(const std::string& folder, const std::string& name) {
    PLAT_DCHECK_MAIN_THREAD();
    SetChosenPath(std::string());
    SetResult(0);
    (void)fMessage->SetText(LString(Message().c_str()));
    fFolder.clear();
    LayOutPanes();
    // No folder asked for: the user's home, as desktop file choosers start.
    std::string start = folder;
    if (start.empty()) start = plat::StandardFolderPath(plat::StandardFolder::kCurrentUser, false);
    GoTo(start.empty() ? std::string("/") : start);
    if (PanelKind() == kSavePanel) {
        // Set after GoTo, because selecting a file row during the reload would overwrite the name.
        fName->SetText(LString(name.c_str()));
    } else {
        fName->SetText(LString());
        // In an Open panel the name selects a matching row; if there is none, no row is chosen by
        // it.
        for (size_t i = 0; i < fEntries.size(); ++i)
            if (fEntries[i].name == name) SelectRow(int32_t(i));
    }
    // While it runs it is a modal dialog, above the windows it answers for.
    if (Window() && Window()->NativeWindow())
        Window()->NativeWindow()->SetLevel(plat::kModalPanelWindowLevel);
    ShowWindow();
    if (Window() && Window()->NativeWindow()) Window()->NativeWindow()->MakeKeyAndOrderFront();
    if (!(State() & kFocused)) ChangeState(kFocus);
    if (PanelKind() == kSavePanel) {
        fName->TakeFocus(0, true);
        fName->SelectAll();
    } else {
        ListTakesKeys();
    }
    fRunning = true;
}

// Maps the dialog's result: 0 means still running and gives -1, 1 gives kOKButton, and anything
// else gives kCancelButton.
int32_t MFilePanel::Step(uint32_t ms) {
    const uint32_t r = Run(ms);
    if (r == 0) return -1;
    return r == 1 ? kOKButton : kCancelButton;
}

// Hides the window before lowering it from the modal level; Begin raises it again for the next
// run.
void MFilePanel::End() {
    fRunning = false;
    HideWindow();
    if (Window() && Window()->NativeWindow()) Window()->NativeWindow()->SetLevel(plat::kNormalWindowLevel);
}

int32_t MFilePanel::RunModal(const std::string& folder, const std::string& name) {
    Begin(folder, name);
    int32_t result = -1;
    // Step can come back without an answer even when asked to wait forever, so it is repeated
    // until one is set.
    while ((result = Step(kForever)) < 0) {
    }
    End();
    return result;
}
