#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/basics/TempDir.h"
#include "tests/support/peers/DbusSession.h"

namespace testsupport {

// mpv with its MPRIS plugin on a private session bus (made with the object), playing two tones of
// toneSeconds each. Stopped when the object goes.
class MprisTonePlayer {
public:
    explicit MprisTonePlayer(int toneSeconds = 20) : fToneSeconds(toneSeconds) {}
    ~MprisTonePlayer();
    MprisTonePlayer(const MprisTonePlayer&) = delete;
    MprisTonePlayer& operator=(const MprisTonePlayer&) = delete;

    // Why it cannot run here (a program, the plugin or the bus missing); empty when it can.
    std::string Unavailable() const;
    // Starts mpv and waits until playerctl says it plays.
    bool Start();
    // playerctl's answer about the player, trailing white space cut.
    static std::string Ctl(const std::string& what);

private:
    DbusSession fBus;
    TempDir fMedia;
    int fToneSeconds;
    pid_t fPid = -1;
};

}  // namespace testsupport
