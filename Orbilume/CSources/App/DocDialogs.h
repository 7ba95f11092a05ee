#pragma once

#include <cstdint>

#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Lib3/LSources/Fs/LFsSpec.h"

class CSceneCtlIn;
class CSeqCtlIn;
class LHandler;
class LPane;

// The questions the documents and the application ask the user, through one table of functions:
// the real dialogs by default, a scripted table in tests. Main thread only.
struct SDocDialogs {
    enum : uint32_t { kCancel = 0, kSave = 1, kDiscard = 2 };
    // Save changes to the named document? kSave, kCancel or kDiscard. The message case is one of
    // CSaveChangesDialog's.
    uint32_t (*askSaveChanges)(LPane* owner, uint32_t messageCase, const LString& documentName) = nullptr;
    // The show save panel (type 'OBMF', extension "obm") starting at `start`; true with the chosen
    // file, false when cancelled.
    bool (*askSavePath)(LPane* owner, const LFsSpec& start, LFsSpec& chosen) = nullptr;
    // The show open panel starting in `folder`.
    bool (*askOpenPath)(const LFsSpec& folder, LFsSpec& chosen) = nullptr;
    // A message with OK.
    void (*showMessage)(LPane* owner, const LString& text) = nullptr;
    // A question with OK and Cancel: true for OK. Without one the answer is Cancel.
    bool (*askConfirm)(LPane* owner, const LString& text) = nullptr;
};

// The table in use; Set(null) restores the real dialogs.
const SDocDialogs& DocDialogs();
void SetDocDialogs(const SDocDialogs* dialogs);

// The composition open panel (file filters "QCOMPOFFLT") starting in `folder`; true with the chosen
// file. Tests set their own chooser; null restores the panel.
using CompoPathChooser = bool (*)(const LFsSpec& folder, LFsSpec& chosen);
void SetCompoPathChooser(CompoPathChooser chooser);
bool AskCompoPath(const LFsSpec& folder, LFsSpec& chosen);

// The document's control-input dialogs ("cCtlBlend" over the CTRL record, "cCtlScene" over 'snct',
// "cCtlSeq" over 'sqct'), installed by the area that has them; each answers true when its dialog
// ended with OK. Without the table nothing opens. Main thread only.
struct SCtlDialogs {
    bool (*blend)(LHandler* upper, CRecordRef ctrl, LHandler* editor) = nullptr;
    bool (*scene)(LHandler* upper, CRecordRef snct, CSceneCtlIn* input) = nullptr;
    bool (*sequence)(LHandler* upper, CRecordRef sqct, CSeqCtlIn* input) = nullptr;
};
// The table in use (copied); Set(null) removes it.
const SCtlDialogs& CtlDialogs();
void SetCtlDialogs(const SCtlDialogs* dialogs);
