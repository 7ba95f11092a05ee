#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CRecordRef.h"

class CCtlInHub;
class LHandler;
namespace plat {
class UsbHost;
}

// The DMX input's setting commands: "cDeadZone" edits PREF 'dxdz' and the hub's threshold; "cDmxIn"
// PREF 'dxsp' and 'dxus'. Each runs its dialog (inputdialogs::Run) and answers true when it ended
// with OK. Main thread only.
class UDmxInputDlgs {
public:
    static bool DeadZone(LHandler* upper, CRecordRef prefs, CCtlInHub* hub);

    // The application's side of "cDmxIn": release the current input claim, and open the interface
    // of PREF 'dxsp' (false on failure).
    struct DmxInput {
        void* context = nullptr;
        void (*release)(void* context) = nullptr;
        bool (*open)(void* context) = nullptr;
        void (*beep)() = nullptr;
    };
    // The claim is released first either way. OK: 'dxsp' := the chosen key (empty without items),
    // 'dxus' := 1, then open (a beep on failure). Cancel: 'dxus' := 0.
    static bool DmxInterface(LHandler* upper, CRecordRef prefs, const std::vector<std::string>& keys,
                             const DmxInput& input);
    // The keys of the connected USB DMX interfaces in discovery order (those without a key left out).
    static std::vector<std::string> ConnectedKeys(plat::UsbHost& host);
};
