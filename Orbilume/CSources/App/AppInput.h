#pragma once

#include "Lib3/LSources/CoreData/LHandler.h"

class CAppPrefs;
class CCtlInHub;
class IPanelDocuments;
class LAsyncMainLoop;
class LAsyncWorkerLoop;
class LMenuBar;

// What the application lends its inputs: the handler above their dialogs and windows, the
// preferences, the control-input hub, the main thread's loop for network endpoints and the worker
// loop for devices. All outlive every input.
struct AppInputHost {
    LHandler* app = nullptr;
    CAppPrefs* prefs = nullptr;
    CCtlInHub* hub = nullptr;
    LAsyncMainLoop* mainLoop = nullptr;
    LAsyncWorkerLoop* worker = nullptr;
    IPanelDocuments* documents = nullptr;
};

// One input of the application (a receiver, a device, a server) with its File > Inputs items: the
// application object starts each from the preferences, asks it for its items' state and hands it
// their commands; what the input runs on lives in the input's own area. Main thread only.
class IAppInput {
public:
    virtual ~IAppInput() = default;
    // Opens, closes or re-aims the input as the preferences say.
    virtual void Apply() = 0;
    // Closes it before the application goes: no callback after this.
    virtual void Stop() = 0;
    // Enables its items in the bar and checks those whose input runs.
    virtual void MenuReady(LMenuBar& bar) = 0;
    // Runs the command's dialog or window and applies its answer; false when the command is not its own.
    virtual bool RunCommand(const char* command) = 0;
    // A message for the application (a modeless dialog's answer); true when it took it.
    virtual bool Handle(const LMessage& msg) {
        (void)msg;
        return false;
    }
    // Writes what it keeps outside the preferences record (a window's settings) into it.
    virtual void StoreSettings() {}
};
