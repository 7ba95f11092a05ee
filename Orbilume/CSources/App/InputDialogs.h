#pragma once

#include <cstdint>

#include "Lib3/LSources/CoreUI/LFrameSpec.h"

class CNumVol;
class LModalDialog;

// How the inputs' setting dialogs run: modally, unless a test answers them. Main thread only.
namespace inputdialogs {

using Runner = uint32_t (*)(LModalDialog* dialog);
// Null: the dialog's own modal run.
void SetRunner(Runner runner);
// The dialog's answer (1 OK).
uint32_t Run(LModalDialog& dialog);
constexpr uint32_t kOk = 1;

// The knob's value when it is a whole number within the range (what was typed counts too).
bool KnobIn(CNumVol* knob, long minimum, long maximum, long& out);

// The frame of the application's own windows and modeless dialogs: a document-kind frame of the
// tool window kind.
LFrameSpec ToolWindowSpec();

}  // namespace inputdialogs
