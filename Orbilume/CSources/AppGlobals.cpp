/*
 * Holds the process-wide objects and builds and tears them down in a fixed order. Create and
 * Delete treat a null pointer as "not there", so repeating either pass leaves existing objects
 * alone or finds nothing to delete. Later objects may use earlier ones, which is why teardown runs
 * backwards. Each step can be reported to a trace function, and creation is also marked in the
 * startup trace.
 */
#include "Orbilume/CSources/AppGlobals.h"

#include "Common/Mach/CMachObjCLocalPool.h"
#include "Common/ObjC/CClipboardHolder.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Lib3/LSources/CoreData/CEventWaker.h"
#include "Lib3/LSources/CoreData/LTimerRoot.h"
#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/Mac/CProcessInfo.h"
#include "Lib3/LSources/Mac/CStdFolders.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/Engine/StartupTrace.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Platform/Resources/ResourceFile.h"

CMidiClient* gMidiClient = nullptr;
LMouse* gMouse = nullptr;
LKeyboard* gKeyboard = nullptr;
LTimerRoot* gTimerRoot = nullptr;
CMacWindowMgr* gWindowMgr = nullptr;
ResourceFileProvider* gSystemRsrcProvider = nullptr;
ResourceFileProvider* gAppRsrcProvider = nullptr;
ResourceProviderChain* gRsrcChain = nullptr;
CEventWaker* gEventWaker = nullptr;
CClipboardHolder* gClipboardHolder = nullptr;
CMainApp* gMainApp = nullptr;

namespace {

AppGlobalsTrace gTrace = nullptr;

// Runs make only while the global is null. The pointer is set after the constructor returns, so a
// constructor finds the globals made before it but its own still null.
template <typename T, typename Make>
void Create(T*& global, const char* name, Make make) {
    if (global) return;
    global = make();
    StartupTrace::Mark(name);
    if (gTrace) gTrace(name, true);
}

// The trace is called while the object still exists. The pointer is cleared only after the
// destructor has run, so code called from the destructor still finds the global set.
template <typename T>
void Delete(T*& global, const char* name) {
    if (!global) return;
    if (gTrace) gTrace(name, false);
    delete global;
    global = nullptr;
}

}  // namespace

void SetAppGlobalsTrace(AppGlobalsTrace trace) {
    gTrace = trace;
}

void CreateAppGlobals() {
    StartupTrace::Mark("globals");
    CMachObjCLocalPool pool;
    Create(gMidiClient, "CMidiClient", [] { return new CMidiClient("Orbilume"); });
    Create(gProcessInfo, "CProcessInfo", [] { return new CProcessInfo; });
    // Takes its bundle from gProcessInfo, which must therefore be made first.
    Create(gStdFolders, "CStdFolders", [] { return new CStdFolders(&gProcessInfo->Bundle()); });
    Create(gMouse, "LMouse", [] { return new LMouse; });
    Create(gKeyboard, "LKeyboard", [] { return new LKeyboard; });
    Create(gTimerRoot, "LTimerRoot", [] { return new LTimerRoot; });
    Create(gWindowMgr, "CMacWindowMgr", [] { return new CMacWindowMgr; });
    Create(gSystemRsrcProvider, "ResourceFileProvider(system)",
           [] { return new ResourceFileProvider(plat::kSystemResFile); });
    Create(gAppRsrcProvider, "ResourceFileProvider(application)",
           [] { return new ResourceFileProvider(ResourceFileProvider::OpenApplicationFile()); });
    Create(gRsrcChain, "ResourceProviderChain", [] {
        // Asked last to first: the application's file before the system's.
        auto* chain = new ResourceProviderChain;
        chain->Add(gSystemRsrcProvider);
        chain->Add(gAppRsrcProvider);
        // Published only after both providers are in, so a lookup through the global chain never
        // meets a half-filled one.
        ResourceProviderChain::SetGlobal(chain);
        return chain;
    });
    Create(gEventWaker, "CEventWaker", [] { return new CEventWaker; });
    Create(gClipboardHolder, "CClipboardHolder", [] { return new CClipboardHolder; });
    Create(gMainApp, "CMainApp", [] { return new CMainApp; });
}

void DeleteAppGlobals() {
    // First to go, because the application object uses others while it lives, such as gWindowMgr
    // for its screen modes.
    Delete(gMainApp, "CMainApp");
    Delete(gClipboardHolder, "CClipboardHolder");
    Delete(gEventWaker, "CEventWaker");
    // Withdrawn before the delete, so the global never points at a freed chain; a different chain
    // installed meanwhile is left in place. The chain also goes before the two providers added to
    // it.
    if (gRsrcChain && ResourceProviderChain::Global() == gRsrcChain)
        ResourceProviderChain::SetGlobal(nullptr);
    Delete(gRsrcChain, "ResourceProviderChain");
    // The provider holds the file number, so the file is closed before the provider is deleted. A
    // number of 0 or less is not closed.
    if (gAppRsrcProvider && gAppRsrcProvider->FileRef() > 0) plat::CloseResFile(gAppRsrcProvider->FileRef());
    Delete(gAppRsrcProvider, "ResourceFileProvider(application)");
    Delete(gSystemRsrcProvider, "ResourceFileProvider(system)");
    Delete(gWindowMgr, "CMacWindowMgr");
    Delete(gTimerRoot, "LTimerRoot");
    Delete(gKeyboard, "LKeyboard");
    Delete(gMouse, "LMouse");
    Delete(gStdFolders, "CStdFolders");
    Delete(gProcessInfo, "CProcessInfo");
    Delete(gMidiClient, "CMidiClient");
}
