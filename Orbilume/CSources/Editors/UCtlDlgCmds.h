#pragma once

#include <cstdint>

#include "Lib3/LSources/CoreData/CRecordRef.h"

class CSceneCtlIn;
class CSeqCtlIn;
class LHandler;
class LModalDialog;

// What the control-dialog commands do: make the dialog, load it, run it modally and, on OK, store
// it back and apply it. "cCtlScene" and "cCtlSeq" edit the document root's 'snct' and 'sqct' sets
// and set the matching input up again; "cCtlBlend" the CTRL record. Each answers true when the
// dialog ended with OK. Main thread only.
class UCtlDlgCmds {
public:
    // Runs a dialog until it has an answer; tests replace it to drive the dialog in process. The
    // runner is every setting dialog's (inputdialogs::SetRunner).
    using Runner = uint32_t (*)(LModalDialog* dialog);
    static void SetRunner(Runner runner);  // null: the dialog's own modal run
    // Makes the blend, scene and sequence control dialogs the documents' (SetCtlDialogs).
    static void Install();

    static bool SceneControl(LHandler* upper, CRecordRef snct, CSceneCtlIn* input);
    static bool SequenceControl(LHandler* upper, CRecordRef sqct, CSeqCtlIn* input);
    // The four CTRL fields through the editor; the caller then spreads them over the layers.
    static bool BlendControl(LHandler* upper, CRecordRef ctrl, LHandler* editor);
};
