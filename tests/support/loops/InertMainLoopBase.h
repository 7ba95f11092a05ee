#pragma once

#include "Lib3/LSources/CoreData/CMainLoopBase.h"

namespace testsupport {

// The application's main-loop base for loops a test turns itself: no modal steps, quits or update
// requests, and no platform timers (a subclass may make them).
class InertMainLoopBase : public CMainLoopBase {
public:
    explicit InertMainLoopBase(LHandler* root) : CMainLoopBase(root) {}
    void RunModalStep() override {}
    void Quit() override {}
    void RequestUpdate() override {}
    CMacTimer* CreateTimer(TimerCallback, void*) override { return nullptr; }
};

}  // namespace testsupport
