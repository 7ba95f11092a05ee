#pragma once

#include <memory>

#include "Lib3/LSources/CoreString/LString.h"
#include "Lib3/LSources/CoreUI/CLRect.h"
#include "Orbilume/CSources/App/DocWindows.h"
#include "Orbilume/CSources/App/ShowRecording.h"
#include "Orbilume/CSources/App/ShowStills.h"

// The outputs one show owns, each an output of the show's engine: its monitor window (the output
// on screen, drawn by the window's own render thread), its stills and its movie recording. The
// outputs that follow whichever show is in front (the LED output, the panel's monitor image) are
// the application's and connect to that engine themselves; the console's preview is a pane of the
// console. How to add one: Engine/README.md, "Adding an output". Main thread; the engine outlives
// it.
class ShowOutputs {
public:
    // args: what the monitor factory is given (no factory: no monitor).
    ShowOutputs(CMixEngine& engine, const SDocWindowArgs& args, ShowRecording::Tell tell);
    ~ShowOutputs();
    ShowOutputs(const ShowOutputs&) = delete;
    ShowOutputs& operator=(const ShowOutputs&) = delete;

    IMonitorWin* Monitor() const { return fMonitor.get(); }
    void SetTitle(const LString& title);
    // The monitor as a full-screen window at the rectangle (its windowed place kept in the
    // document's 'mnwp', its view size here), and back to its window at 'mnwp' with that view size;
    // both show it (a monitor already shown
    // in its window is left where it is). The replaced window is kept hidden until the next change,
    // as a message of it may still be on its way.
    void MonitorFullScreen(const CLRect& rect);
    void MonitorWindowed();
    // The windowed monitor's place into 'mnwp', and from it (a place off every screen keeps only its
    // size).
    void StoreMonitorPlace();
    void ApplyMonitorPlace();

    ShowStills& Stills() { return fStills; }
    ShowRecording& Recording() { return fRecording; }

private:
    void ReplaceMonitor(bool fullScreen);

    SDocWindowArgs fArgs;
    LString fTitle;
    uint32_t fWindowedWidth = 0;  // the windowed view's size while full screen; 0: none
    uint32_t fWindowedHeight = 0;
    ShowStills fStills;
    ShowRecording fRecording;
    std::unique_ptr<IMonitorWin> fRetiredMonitor;
    std::unique_ptr<IMonitorWin> fMonitor;  // goes first: its render thread reads the engine
};
