#pragma once

#include <cstdint>
#include <vector>

#include "Lib3/LSources/CoreData/LHandler.h"
#include "Orbilume/CSources/Engine/COutAdjustControls.h"

// The HTTP panel's reach into the application's document list, which the application object
// implements. Main thread only.
class IPanelDocuments {
public:
    virtual ~IPanelDocuments() = default;
    // 0 the front document into *(CObDoc**)argument (1, or 0 without documents); 1 open the file
    // *(const LFsSpec*)argument as the only document: 2 when it was open, 1 opened, 0 failed, 3
    // refused because a document it would close has unsaved changes (the desk is told); 2 hand the message
    // *(const LMessage*)argument to the output adjustment window, when there is one.
    virtual int OnPanelDocument(uint32_t operation, void* argument) = 0;
};

// The HTTP panel's question to the output adjustment window, sent through operation 2: the window
// fills in its OSC-driven controls.
L_MESSAGE_ID(OutputAdjustWindow_OscControls);
struct OutputAdjustOscRequest : LHandler {
    std::vector<COutAdjustControls::OscControl> controls;
};
