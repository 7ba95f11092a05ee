/*
 * Ties the LED dimmer document to the application: it follows one mix engine as the source, hands
 * that engine's mix to the dimmer output and keeps the canvas aspect in step with the engine's
 * render size. SetSource connects this object to the engine, whose MixKept call passes Draw to the
 * document's AfterFrame, and Draw paints the mix into the dimmer framebuffer. Preference changes
 * come in through PrefsChanged and refresh the aspect. Both paths use mDoc without a null test, so
 * their connections must end before the document does.
 */
#include "Orbilume/CSources/Led/CDimAppLink.h"

#include <epoxy/gl.h>

#include <string>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Led/CDimDefLibrary.h"
#include "Orbilume/CSources/Led/CDimDefStore.h"
#include "Orbilume/CSources/Led/CDimInstruments.h"
#include "Orbilume/CSources/Led/DimWindows.h"
#include "Orbilume/CSources/Led/UDimPrefs.h"
#include "Platform/Foundation/QuitTrace.h"

CDimAppLink::CDimAppLink(LHandler* app, CAppPrefs* prefs, LAsyncMainLoop* mainLoop,
                         WindowsInstaller installWindows)
    : mPrefs(prefs), mLoop(mainLoop), mLibrary(std::make_unique<CDimDefLibrary>(nullptr)) {
    if (installWindows) installWindows(mLibrary.get());
    // The document loads the library's definitions before its last layout.
    mDoc = std::make_unique<CDimInstruments>(app, mLoop, nullptr, prefs, mLibrary.get());
    if (mPrefs) mPrefsObserver = LCallbackConnection(mPrefs->Observers(), this, &PrefsChanged);
}

CDimAppLink::~CDimAppLink() {
    SetSource(nullptr);
    plat::QuitTrace::Mark("dimmer-source-left");
    // SetUsbManager goes through mDoc, so it has to run before the reset below.
    SetUsbManager(nullptr);
    mPrefsObserver.Disconnect();  // before the document goes
    mDoc.reset();
    plat::QuitTrace::Mark("dimmer-document-closed");
    SetDimWindowFactories(nullptr);
    // The document was given a raw pointer to the library, so the library goes after it.
    mLibrary.reset();
}

void CDimAppLink::StartUp() {
    if (!mReported) {
        // Set before the dialog is shown, so a second StartUp, even one made while the message is
        // up, does not report again.
        mReported = true;
        const auto& report = mDoc->Defs().LoadReport();
        if (!report.empty() && DimDialogs().showMessage) {
            std::string text = "Some fixture definitions could not be loaded:";
            for (const auto& p : report) text += "\n" + p.path + ": " + p.reason;
            DimDialogs().showMessage(LString(text.c_str()));
        }
        mDoc->Defs().ClearLoadReport();
    }
    if (mDoc->Settings() && UDimPrefs::GetLastOpen(mDoc->Settings())) (void)mDoc->OpenWindow();
}

void CDimAppLink::SetSource(CMixEngine* engine) {
    // Setting the same engine again keeps the existing connection.
    if (engine == mSource) return;
    mOutput.Disconnect();
    mSource = engine;
    if (mSource) mOutput = mSource->ConnectOutput(*this, Need::kKeptMix);
    UpdateAspect();
}

void CDimAppLink::SetUsbManager(CDmxIoManager* usb) {
    mDoc->Output().SetUsbManager(usb);
}

bool CDimAppLink::CanQuit() {
    return mDoc->AskToSave(2);
}

bool CDimAppLink::MayAskToSave() const {
    return mDoc->Dims().IsModified();
}

void CDimAppLink::OpenWindow() {
    (void)mDoc->OpenWindow();
}

bool CDimAppLink::WindowShown() const {
    return mDoc->Window() && mDoc->Window()->IsVisible();
}

bool CDimAppLink::IsWindow(const LHandler* handler) const {
    return handler && mDoc->Window() && mDoc->Window()->Handler() == handler;
}

void CDimAppLink::UpdateAspect() {
    // With no source, no settings or "use" off, the document keeps the aspect it had.
    if (!mSource || !mDoc->Settings() || !UDimPrefs::GetUse(mDoc->Settings())) return;
    uint32_t w = 0, h = 0;
    mSource->RenderSize(w, h);
    mDoc->SetAspect(w, h);
}

// An engine that ends is no longer the source.
void CDimAppLink::EngineEnded(CMixEngine& engine) {
    // A late notice from an engine that has already been replaced must not drop the current
    // source.
    if (&engine != mSource) return;
    mSource = nullptr;
    mOutput.Disconnect();
}

void CDimAppLink::FrameDrawn(CMixEngine& /*engine*/, COpenGLContext_Cca& /*draw*/) {}

// "use" and the other dimmer settings: the aspect follows the source while the output is used.
void CDimAppLink::PrefsChanged(void* context, const SRecordEvent* event) {
    (void)event;
    auto* self = static_cast<CDimAppLink*>(context);
    self->UpdateAspect();
    // The output may have started: a resting source takes frames again.
    if (self->mSource) self->mSource->Resting().Wake();
}

namespace {

struct SDrawArgs {
    CDimInstruments* doc;
    CMixEngine* engine;
};

}  // namespace

bool CDimAppLink::ReadsKeptMixNow() const {
    return mDoc && mDoc->Output().IsRunning();
}

void CDimAppLink::MixKept(CMixEngine& engine) {
    // The arguments live on this stack frame, so Draw has to run before AfterFrame returns.
    SDrawArgs args{mDoc.get(), &engine};
    (void)mDoc->AfterFrame(&args, &Draw);
}

// The mix into the bound dimmer framebuffer, over the whole canvas.
void CDimAppLink::Draw(void* drawContext, COpenGLContext_Cca& dimContext, bool soft) {
    (void)soft;
    auto* args = static_cast<SDrawArgs*>(drawContext);
    // Starting at 1 by 1 keeps the viewport from being empty if SharedCanvas leaves the values
    // alone.
    uint32_t w = 1, h = 1;
    args->doc->SharedCanvas(w, h);
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    args->engine->DrawMixInto(dimContext, false);
}
