#pragma once

#include "Lib3/LSources/CoreData/LHandler.h"
#include "Orbilume/CSources/Document/CSeqcTimer.h"

namespace seqtest {

// Stands in for the sequence player above a CSeqcTimer: answers its start with Run, so a timer that
// locks to timecode runs. Set `timer` before the timer can start.
class TimerRunner : public LHandler {
public:
    TimerRunner() : LHandler(nullptr) {}
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(CSeqcTimer_Start) && timer) timer->Run();
        return LMessage();
    }
    CSeqcTimer* timer = nullptr;
};

}  // namespace seqtest
