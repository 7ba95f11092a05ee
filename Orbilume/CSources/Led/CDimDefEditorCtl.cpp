/*
 * Keeps the user's fixture definitions and their files in step while they are edited, created,
 * copied and deleted. CDimDefWatch turns store events into a changed flag for one definition, and
 * CDimDefEditorCtl asks its view for such a flag in Close to decide whether to save. Menu commands
 * and selector picks enter at Handle and lead to Open, which closes the previous definition before
 * it looks up the next. Save and DeleteFile update the path kept in the store and drop the
 * library's menu, so the next menu is built from the files as they then are.
 */
#include "Orbilume/CSources/Led/CDimDefEditorCtl.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CUndoStrm.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Orbilume/CSources/Led/CDIMDefSel.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/CNamingDialog.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDimTypes;

// Shared by all controllers in the process, since it is a file-level variable; DeleteFile calls
// through it.
CDimDefEditorCtl::UnlinkFunction sUnlink = ::unlink;

// Returns a copy built from the explicit length, so callers can keep the name after the record is
// changed or deleted. A null record gives an empty name.
std::string NameOf(const CRecord* def) {
    if (!def) return {};
    const LString& n = def->GetString(T::kDidfName);
    return std::string(n.CStr(), n.Length());
}

}  // namespace

// ---- CDimDefWatch

CDimDefWatch::CDimDefWatch(CDimDefStore* store) : fStore(store) {
    if (fStore) fStoreObserver = LCallbackConnection(fStore->Observers(), this, &Observe);
}

CDimDefWatch::~CDimDefWatch() = default;

void CDimDefWatch::Show(CRecord* definition) {
    fShown = definition;
    fChanged = false;
}

bool CDimDefWatch::TakeChanged() {
    return std::exchange(fChanged, false);
}

// Events for other records are dropped here, so one store can serve several watches, each
// following its own definition.
void CDimDefWatch::Observe(void* context, const SRecordEvent* event) {
    auto* self = static_cast<CDimDefWatch*>(context);
    if (!self->fShown || event->record.Get() != self->fShown) return;
    if (event->kind == SRecordEvent::kDeleting) {
        // The pointer is cleared before onChange runs, so the callback sees nothing shown rather
        // than a record on its way out.
        self->fShown = nullptr;
        self->fChanged = false;
    } else if (event->kind <= SRecordEvent::kMoved && event->field >= T::kDidfColumns &&
               event->field <= T::kDidfDotOrder) {
        self->fChanged = true;
    } else {
        // A change to a field outside the kDidfColumns to kDidfDotOrder range, or an event kind
        // past kMoved other than kDeleting, neither sets the flag nor calls onChange.
        return;
    }
    if (self->onChange) self->onChange(*event);
}

// ---- CDimDefEditorCtl

CDimDefEditorCtl::CDimDefEditorCtl(LHandler* upper, CDimDefStore* store, CDimDefLibrary* library)
    : LHandler(upper), fStore(store), fLibrary(library) {
    if (fStore) fStoreObserver = LCallbackConnection(fStore->Observers(), this, &Observe);
}

CDimDefEditorCtl::~CDimDefEditorCtl() {
    fStoreObserver.Disconnect();  // before the window closes
    // Saves a pending edit, which needs the view, so the view is released afterwards.
    Close();
    fView.reset();
}

void CDimDefEditorCtl::SetUnlinkForTesting(UnlinkFunction unlink) {
    sUnlink = unlink ? unlink : ::unlink;
}

void CDimDefEditorCtl::Observe(void* context, const SRecordEvent* event) {
    auto* self = static_cast<CDimDefEditorCtl*>(context);
    // Definitions hang under the store's root, so an insertion or removal there changes which ones
    // the menu should list. Edits inside a definition do not pass this test.
    if (!self->fLibrary || !self->fStore || event->record.Get() != self->fStore->Root()) return;
    if (event->kind == SRecordEvent::kInserted || event->kind == SRecordEvent::kRemoved)
        self->fLibrary->DropMenu();
}

CRecord* CDimDefEditorCtl::ShownDefinition() const {
    return fView ? fView->ShownDefinition() : nullptr;
}

std::string CDimDefEditorCtl::ShownName() const {
    return NameOf(ShownDefinition());
}

void CDimDefEditorCtl::ShowEditor() {
    if (!fView && fFactory) fView = fFactory(*this);
    if (fView) fView->ShowWindow();
}

void CDimDefEditorCtl::Open(std::string_view name, bool clearHistory) {
    PLAT_DCHECK_MAIN_THREAD();
    // Saves the outgoing definition first. The name is a view that is read again after this, so
    // its text must outlive the save.
    Close();
    if (!fView && fFactory) fView = fFactory(*this);
    if (fView) {
        // An unknown name shows no definition, yet the window still opens.
        fView->ShowDefinition(fStore ? fStore->Find(name) : nullptr);
        fView->ShowWindow();
    }
    if (clearHistory) fUndo.Clear();
}

void CDimDefEditorCtl::Close() {
    if (!fView || !fStore) return;
    CRecord* def = fView->ShownDefinition();
    // Asking also clears the flag, so closing again without a new edit writes nothing.
    if (!def || !fView->TakeChanged()) return;
    const std::string name = NameOf(def);
    CDimDefStore::Normalize(this, fStore->RefOf(name));
    (void)Save(name);
    (void)fView->TakeChanged();  // normalizing is part of the save
}

bool CDimDefEditorCtl::Save(std::string_view name) {
    PLAT_DCHECK_MAIN_THREAD();
    CRecord* def = fStore ? fStore->Find(name) : nullptr;
    // Definitions without the user flag are refused silently; the messages below are for saves
    // that were really tried.
    if (!def || def->GetByte(T::kDidfUser) == 0 || !fLibrary) return false;
    // The file it was loaded from; a new one at the top of the user folder.
    std::string path = fStore->FileOf(name);
    // Passing true makes the user folder if needed. The path is still empty when the name is no
    // plain file name or the folder cannot be made.
    if (path.empty()) path = fLibrary->DefinitionPath(name, true);
    if (path.empty()) {
        (void)UDimDefMessage::Show(this, UDimDefMessage::kBadName, false);
        return false;
    }
    // Cleared before writing so that the file carries the cleared flag too. GetMenu adds store
    // items for embedded definitions alone, so a saved one is listed through its file and not
    // twice.
    def->Slot(T::kDidfEmbedded).u8 = 0;
    if (!WriteXmlDocumentFile(path.c_str(), def)) {
        (void)UDimDefMessage::Show(this, UDimDefMessage::kWriteFailed, false);
        return false;
    }
    // Remembering the path makes the next save go to the same file, even one in a sub-folder.
    fStore->SetFileOf(name, path);
    fLibrary->DropMenu();
    return true;
}

bool CDimDefEditorCtl::DeleteFile(std::string_view name) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fLibrary || !fStore) return true;
    // The test below compares against the folder plus a slash, so a sibling with the same
    // beginning does not match: with folder "/d/Ob", the path "/d/Ob/x" passes and "/d/Obx/y" does
    // not. A path that fails the test counts as nothing to remove and answers true.
    const std::string folder = fLibrary->UserFolder();
    std::string path = fStore->FileOf(name);
    // Passing false keeps a deletion from creating the user folder.
    if (path.empty()) path = fLibrary->DefinitionPath(name, false);
    // Only a file inside the user folder, named by a safe path, is ever removed.
    if (path.empty() || folder.empty() || path.compare(0, folder.size() + 1, folder + "/") != 0 ||
        path.find("/../") != std::string::npos || path.find("/./") != std::string::npos)
        return true;
    struct stat st;
    // lstat looks at a link itself and unlink removes the link, so the file it points to stays.
    if (lstat(path.c_str(), &st) != 0) return true;  // nothing there
    if (S_ISDIR(st.st_mode)) return true;            // a folder is never the definition's file
    // ENOENT means the file vanished after the lstat, which is the wanted result and not a
    // failure.
    if (sUnlink(path.c_str()) != 0 && errno != ENOENT) return false;
    // Forgetting the path lets ReplayDelete see on undo that it must be put back.
    fStore->SetFileOf(name, {});
    fLibrary->DropMenu();
    return true;
}

void CDimDefEditorCtl::NewDefinition() {
    if (!fStore) return;
    const std::string name = RunNamingDialog(this, fStore, fLibrary);
    if (name.empty() || !fStore->AddNew(name, true)) return;
    // Open saves the previous definition through Close. The new one has no edit to mark it
    // changed, so it is written explicitly.
    Open(name);
    (void)Save(name);
}

void CDimDefEditorCtl::DuplicateDefinition() {
    CRecord* shown = ShownDefinition();
    if (!shown || !fStore) return;
    const std::string name = RunNamingDialog(this, fStore, fLibrary);
    if (name.empty()) return;
    shown = ShownDefinition();  // the dialog's loop may have changed the store
    if (!shown) return;
    CRecord* copy = CRecord::Clone(shown, nullptr);
    if (!copy) return;
    copy->StringSlot(T::kDidfName) = LString(name.data(), static_cast<uint32_t>(name.size()));
    // The copy belongs to the user even when the source did not; without this flag Save would
    // refuse it and it could not be deleted.
    copy->Slot(T::kDidfUser).u8 = 1;
    copy->Slot(T::kDidfEmbedded).u8 = 0;
    if (!fStore->Add(copy)) return;
    Open(name);
    (void)Save(name);
}

void CDimDefEditorCtl::DeleteDefinition() {
    CRecord* shown = ShownDefinition();
    if (!shown || shown->GetByte(T::kDidfUser) == 0 || !fStore) return;
    const std::string name = NameOf(shown);
    if (UDimDefMessage::Show(this, UDimDefMessage::kConfirmDelete, true) != 1) return;
    // The question may have let other events in, so the deletion goes on only if the same
    // definition is still shown.
    if (!ShownDefinition() || ShownName() != name) return;
    // Undo writes it back to the file it came from (a sub-folder's, say), not a new one at the top.
    const std::string file = fStore->FileOf(name);
    if (!DeleteFile(name)) {
        // The file would come back at the next start: the definition stays.
        (void)UDimDefMessage::Show(this, UDimDefMessage::kDeleteFailed, false);
        return;
    }
    const LString entryName = UDimDefMessage::Text(0);
    // The group holds two steps: this controller's entry with the name and path, then the store's
    // own from Delete. Undo runs them backwards, so the record is back before ReplayDelete writes
    // its file; redo runs forwards, so the file goes first and the record after it.
    CUndoStrm group;
    (void)group.BeginGroup(this, entryName);
    {
        CUndoStrm entry;
        if (entry.BeginEntry(this, this, &ReplayDelete, entryName, CUndoStrm::kModePlain,
                             CUndoStrm::kMergeNever)) {
            // ReplayDelete reads the parts in this order, name then path. An empty path means that
            // the store knew no file.
            entry.PutPart(name.data(), static_cast<uint32_t>(name.size()));
            entry.PutPart(file.data(), static_cast<uint32_t>(file.size()));
        }
        entry.Close();
    }
    (void)fStore->Delete(this, name);
    group.Close();
    if (fView && !fView->ShownDefinition()) fView->ShowDefinition(nullptr);
}

void CDimDefEditorCtl::ReplayDelete(void* context, CUndoStrm& stream, int direction) {
    auto* self = static_cast<CDimDefEditorCtl*>(context);
    std::string name, file;
    if (!stream.GetPart(name) || !stream.GetPart(file)) return;
    // Direction 0 is undo; other values redo the deletion.
    if (direction == 0) {
        // The store's own entry has put the definition back already (the group undoes backwards).
        if (!file.empty() && self->fStore && self->fStore->FileOf(name).empty())
            self->fStore->SetFileOf(name, file);
        // Keeps the history: clearing the queue here would throw away the entries being replayed.
        self->Open(name, false);
        (void)self->Save(name);
    } else {
        // The view lets go of the record before the store's entry, which follows in the group,
        // deletes it.
        if (self->ShownName() == name && self->fView) self->fView->ShowDefinition(nullptr);
        if (!self->DeleteFile(name)) (void)UDimDefMessage::Show(self, UDimDefMessage::kDeleteFailed, false);
    }
}

void CDimDefEditorCtl::MenuReady(LHandler* sender) {
    if (!sender) return;
    // The cast is unchecked, so this may be called only with the sender of LMenuBar_Ready.
    auto* bar = static_cast<LMenuBar*>(sender);
    bar->EnableCommand("cDimDefNew");
    if (CRecord* shown = ShownDefinition()) {
        bar->EnableCommand("cDimDefDup");
        if (shown->GetByte(T::kDidfUser)) bar->EnableCommand("cDimDefDel");
    }
    if (fUndo.CanUndo()) bar->EnableCommand("LStdCmd_Undo", fUndo.UndoText().CStr());
    if (fUndo.CanRedo()) bar->EnableCommand("LStdCmd_Redo", fUndo.RedoText().CStr());
}

LMessage CDimDefEditorCtl::Handle(const LMessage& msg) {
    if (fUndo.HandleMessage(msg)) return LMessage();
    if (msg.Is(LMenuBar_Ready)) {
        MenuReady(msg.sender);
        // Passed on after enabling, so handlers further up can enable their own commands as well.
        return LHandler::Handle(msg);
    }
    if (msg.Is(LMenuItem_Selected) && msg.sender) {
        auto* item = static_cast<LMenuItem*>(msg.sender);
        if (item->HasCommand("LStdCmd_Undo") || item->HasCommand("LStdCmd_Redo")) {
            // When this queue does not take the command, it goes up the chain, where another
            // handler may answer it.
            if (fUndo.HandleCommand(item->HasCommand("LStdCmd_Undo") ? LStdCmd_Undo : LStdCmd_Redo))
                return LMessage();
            return LHandler::Handle(msg);
        }
        if (item->HasCommand("cDimDefNew")) {
            NewDefinition();
            return LMessage();
        }
        if (item->HasCommand("cDimDefDup")) {
            DuplicateDefinition();
            return LMessage();
        }
        if (item->HasCommand("cDimDefDel")) {
            DeleteDefinition();
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
    if (fView && msg.sender == fView->ViewHandler() && msg.Is(LFrame_Close)) {
        // Saves before hiding. The view is kept, so ShowEditor or Open can show the same window
        // again.
        Close();
        fView->HideWindow();
        return LMessage();
    }
    // Selector may return null, and the sender test keeps a message without a sender from matching
    // it.
    if (msg.Is(CDIMDefSel_Changed) && fView && msg.sender && msg.sender == fView->Selector()) {
        const LString& text = static_cast<CDIMDefSel*>(msg.sender)->Text();
        // Open's default empties the undo queue, so the history does not carry over to the picked
        // definition.
        Open(std::string_view(text.CStr(), text.Length()));
        return LMessage();
    }
    return LHandler::Handle(msg);
}
