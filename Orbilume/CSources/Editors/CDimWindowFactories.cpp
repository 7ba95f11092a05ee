/*
 * Wraps framework windows in the interfaces a dimmer document calls, and registers the functions
 * that make them. InstallDimWindowFactories sets the library and the factory table; a factory
 * later builds a frame and hands it to an adapter that owns it and forwards calls to it. The
 * definition editor instead wraps a controller, which gets its window through a view factory.
 */
#include "Orbilume/CSources/Editors/CDimWindowFactories.h"

#include <memory>

#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Editors/CUvAdList.h"
#include "Orbilume/CSources/Editors/CUvAdWin.h"
#include "Orbilume/CSources/Led/CDimDefEditorCtl.h"
#include "Orbilume/CSources/Led/CDimDefWin.h"
#include "Orbilume/CSources/Led/CDimLayoutView.h"
#include "Orbilume/CSources/Led/CDimWindow.h"
#include "Orbilume/CSources/Led/DimWindows.h"
#include "Platform/USB/UsbHost.h"

namespace {

// Borrowed, not owned. It is read when a definition editor is made and again when that editor's
// view is made, so it must stay valid beyond installation.
CDimDefLibrary* gLibrary = nullptr;

// The document window calls of a framework window.
template <class Base, class Win>
class CFrameWindow : public Base {
public:
    // Takes over the frame, which is destroyed together with this adapter.
    explicit CFrameWindow(std::unique_ptr<Win> frame) : fFrame(std::move(frame)) {}
    LHandler* Handler() override { return fFrame.get(); }
    void Show() override { fFrame->ShowWindow(); }
    void Hide() override { fFrame->HideWindow(); }
    bool IsVisible() const override {
        LWindowServices* s = LWindowServices::Get();
        // A frame without a window, or a missing window service, counts as not visible.
        return fFrame->Window() && s && s->IsVisible(fFrame->Window());
    }
    void Select() override {
        // Shown before it is made key; without window services it is still shown, just not made
        // key.
        fFrame->ShowWindow();
        if (LWindowServices* s = LWindowServices::Get(); s && fFrame->Window()) s->MakeKey(fFrame->Window());
    }
    CLRect Frame() const override { return fFrame->GetWindowFrame(); }
    void SetFrame(const CLRect& frame) override {
        // An empty rectangle is ignored, so the window keeps its present place and size.
        if (!frame.IsEmpty() && fFrame->Window()) fFrame->SetWindowFrame(frame);
    }
    void SetTitle(const LString& title) override { fFrame->SetWindowTitle(title); }

protected:
    std::unique_ptr<Win> fFrame;
};

class CDocDimWindow : public CFrameWindow<IDimWindow, CDimWindow> {
public:
    using CFrameWindow::CFrameWindow;
    // The document's file name ("" untitled), followed by the window's own name.
    void SetTitle(const LString& fileName) override { fFrame->SetTitleFor(fileName); }
    void SignalRedraw() override {
        if (CDimLayoutView* view = fFrame->View()) view->SignalRedraw();
    }
};

class CDocUvAdWindow : public CFrameWindow<IDimUvAdWindow, CUvAdWin> {
public:
    using CFrameWindow::CFrameWindow;
    void SetSacn(bool sacn) override {
        if (CUvAdList* list = fFrame->List()) list->SetSacnMode(sacn);
    }
};

class CDocDimDefEditor : public IDimDefEditor {
public:
    CDocDimDefEditor(LHandler* upper, CDimDefStore* defs, CRecordRef settings) : fCtl(upper, defs, gLibrary) {
        // The view is made later, when the controller asks for it. The settings reference is
        // therefore captured by value, as the constructor's parameter is gone by then; gLibrary is
        // read at the time of that call.
        fCtl.SetViewFactory(
            [settings](CDimDefEditorCtl& c) { return CDimDefWin::Make(c, gLibrary, settings); });
    }
    void Open() override { fCtl.ShowEditor(); }

private:
    CDimDefEditorCtl fCtl;
};

std::unique_ptr<IDimWindow> MakeDimWindow(const SDimWindowArgs& args) {
    SDimWindowSources sources;
    sources.settingsHolder = CAppPrefs::Get();
    sources.settings = args.settings;
    sources.dims = args.dims;
    sources.defs = args.defs;
    sources.library = args.library;
    sources.usb = &plat::UsbHost::Current();
    auto frame =
        std::make_unique<CDimWindow>(args.upper, nullptr, CDimWindow::MakeSpec(args.settings), sources);
    // Must come before the move below, which leaves frame null.
    if (frame->View()) frame->View()->ShowPreviewOf(args.output);
    return std::make_unique<CDocDimWindow>(std::move(frame));
}

std::unique_ptr<IDimUvAdWindow> MakeUvAdWindow(const SDimUvAdArgs& args) {
    auto frame = std::make_unique<CUvAdWin>(args.upper, nullptr, CUvAdWin::DefaultSpec(), args.settings.Get(),
                                            args.dims, args.uvas);
    auto window = std::make_unique<CDocUvAdWindow>(std::move(frame));
    // Set before the window is returned, so the list is already in the requested mode when the
    // caller first shows it.
    window->SetSacn(args.sacn);
    return window;
}

std::unique_ptr<IDimDefEditor> MakeDefEditor(LHandler* upper, CDimDefStore* defs, CRecordRef settings) {
    // The controller and its view both work from the library, so without one no editor is made.
    if (!gLibrary) return nullptr;
    return std::make_unique<CDocDimDefEditor>(upper, defs, settings);
}

}  // namespace

void InstallDimWindowFactories(CDimDefLibrary* library) {
    // Stored before the table is set, so a factory called from then on finds the library in place.
    gLibrary = library;
    SDimWindowFactories f;
    f.window = &MakeDimWindow;
    f.universeAddresses = &MakeUvAdWindow;
    // A null library leaves this entry null, while the other two windows can still be made.
    f.definitionEditor = library ? &MakeDefEditor : nullptr;
    SetDimWindowFactories(&f);
}
