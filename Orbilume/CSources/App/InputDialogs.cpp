/*
 * Runs setting dialogs through a replaceable runner and supplies helpers for reading knobs and
 * framing windows.
 */
#include "Orbilume/CSources/App/InputDialogs.h"

#include <algorithm>
#include <cmath>

#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CNumVol.h"
#include "Lib3/LSources/CoreUI/LModalDialog.h"

namespace inputdialogs {

namespace {
Runner gInputDialogRunner = nullptr;
}

void SetRunner(Runner runner) {
    gInputDialogRunner = runner;
}

uint32_t Run(LModalDialog& dialog) {
    return gInputDialogRunner ? gInputDialogRunner(&dialog) : dialog.RunUntilResult();
}

// Accepts half a step beyond each end, then rounds and clamps: for 1 to 10, 10.5 rounds to 11 and
// becomes 10, while 10.6 is refused. A null knob reads as NAN and fails; `out` is then unchanged.
bool KnobIn(CNumVol* knob, long minimum, long maximum, long& out) {
    const float v = knob ? knob->GetValue() : NAN;
    if (!std::isfinite(v) || v < float(minimum) - 0.5f || v > float(maximum) + 0.5f) return false;
    out = std::clamp(std::lround(v), minimum, maximum);
    return true;
}

LFrameSpec ToolWindowSpec() {
    return LFrameSpec(LFrameSpec::kDocument, CMacWindowKindH(new CMacWinKind(CMacWinKind::kToolWindowKind)));
}

}  // namespace inputdialogs
