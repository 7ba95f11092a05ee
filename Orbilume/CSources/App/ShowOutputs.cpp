/*
 * Owns a show's monitor window and swaps it between windowed and full screen, beside the still and
 * recording members built on the same engine. Full screen is a separate window made by the
 * factory, so title, fixed-size setting, place and content size are carried over by hand. The
 * windowed place lives in the document's preferences record, the content size in this object.
 */
#include "Orbilume/CSources/App/ShowOutputs.h"

#include <utility>

#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/CRecordRef.h"
#include "Orbilume/CSources/App/WindowPlace.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"

namespace {

// Without preferences the size is not fixed.
bool MonitorFixed() {
    const CAppPrefs* prefs = CAppPrefs::Get();
    return prefs && prefs->Root()->GetByte(CAppPrefs::kPrefMonitorFixed) != 0;
}

}  // namespace

ShowOutputs::ShowOutputs(CMixEngine& engine, const SDocWindowArgs& args, ShowRecording::Tell tell)
    : fArgs(args), fStills(engine), fRecording(engine, std::move(tell)) {
    fArgs.console = nullptr;
    fArgs.fullScreen = false;
    if (DocWindowFactories().monitor) fMonitor = DocWindowFactories().monitor(fArgs);
    if (fMonitor) fMonitor->SetFixedSize(MonitorFixed());
}

ShowOutputs::~ShowOutputs() {
    // Both windows go before the members are destroyed.
    fMonitor.reset();
    fRetiredMonitor.reset();
}

void ShowOutputs::SetTitle(const LString& title) {
    fTitle = title;
    if (fMonitor) fMonitor->SetTitle(title);
}

void ShowOutputs::ReplaceMonitor(bool fullScreen) {
    const SDocWindowFactories& f = DocWindowFactories();
    if (!f.monitor) return;
    if (fMonitor) fMonitor->Hide();
    // The hidden old window stays alive until the next replacement or the destructor, so code
    // still running in it keeps its object. The one retired before it is destroyed here.
    fRetiredMonitor = std::move(fMonitor);
    SDocWindowArgs args = fArgs;
    args.fullScreen = fullScreen;
    fMonitor = f.monitor(args);
    if (!fMonitor) return;
    if (!fullScreen) fMonitor->SetFixedSize(MonitorFixed());
    fMonitor->SetTitle(fTitle);
}

void ShowOutputs::MonitorFullScreen(const CLRect& rect) {
    if (fMonitor && !fMonitor->IsFullScreen()) {
        // Place and size must be read before the swap; afterwards fMonitor is the full-screen
        // window, whose frame StoreMonitorPlace ignores. When already full screen, the window is
        // only moved to `rect` and shown.
        StoreMonitorPlace();
        fMonitor->ContentSize(fWindowedWidth, fWindowedHeight);
        ReplaceMonitor(true);
    }
    if (!fMonitor) return;
    fMonitor->SetFrame(rect);
    fMonitor->Show();
}

void ShowOutputs::MonitorWindowed() {
    if (!fMonitor) return;
    if (fMonitor->IsFullScreen()) {
        ReplaceMonitor(false);
        // The stored frame goes first, so the content size set after it has the last word.
        ApplyMonitorPlace();
        // A new window takes its layout's size otherwise, not the one set in Monitor Size.
        if (fMonitor && fWindowedWidth > 0 && fWindowedHeight > 0)
            fMonitor->SetContentSize(fWindowedWidth, fWindowedHeight);
    } else if (fMonitor->IsVisible()) {
        return;  // already windowed and shown: stays where it is, without the keyboard
    }
    fMonitor->Show();
}

void ShowOutputs::StoreMonitorPlace() {
    if (!fMonitor || fMonitor->IsFullScreen() || !fArgs.docPrefs) return;
    CRecord* docPrefs = fArgs.docPrefs;
    (void)CRecordRef(&docPrefs).SetRectField(nullptr, CAppPrefs::kDocMonitorRect, fMonitor->Frame());
}

void ShowOutputs::ApplyMonitorPlace() {
    if (!fMonitor || !fArgs.docPrefs) return;
    CRecord* docPrefs = fArgs.docPrefs;
    const CLRect r = CRecordRef(&docPrefs).GetRectField(CAppPrefs::kDocMonitorRect);
    // An unusable stored rectangle leaves the window where it was made.
    if (!WindowPlace::Usable(r)) return;
    if (WindowPlace::OnSomeScreen(r)) {
        fMonitor->SetFrame(r);
        return;
    }
    // Off every screen: its size at the default place.
    const CLRect now = fMonitor->Frame();
    // A stored 3000, 100, 3800, 700 with the window now at 50, 60 becomes 50, 60, 850, 660.
    fMonitor->SetFrame(
        CLRect{now.left, now.top, now.left + (r.right - r.left), now.top + (r.bottom - r.top)});
}
