/*
 * Makes two sine tones with sox, plays them in an mpv child process and asks playerctl about it.
 * Start does not repeat the checks of Unavailable, so a caller asks that first.
 */
#include "tests/support/peers/MprisTonePlayer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/basics/CommandOutput.h"

namespace testsupport {

namespace {
constexpr const char* kPlugin = "/usr/lib/mpv-mpris/mpris.so";
}

// The guard matters because kill with -1 or 0 would signal whole groups of processes, not one
// player.
MprisTonePlayer::~MprisTonePlayer() {
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    waitpid(fPid, nullptr, 0);
}

std::string MprisTonePlayer::Unavailable() const {
    for (const char* p : {"dbus-daemon", "mpv", "playerctl", "sox"})
        if (!HaveProgram(p)) return std::string(p) + " is not installed";
    // The plugin is a file that mpv loads, not a program, so read access is what counts.
    if (access(kPlugin, R_OK) != 0) return "mpv-mpris is not installed";
    if (!fBus.Ok()) return fBus.Why();
    return {};
}

bool MprisTonePlayer::Start() {
    for (const char* name : {"a", "b"})
        CommandOutput("sox -n -r 8000 -c 1 " + fMedia.File(std::string(name) + ".wav") + " synth " +
                      std::to_string(fToneSeconds) + " sine 440");
    // With --idle=no mpv quits after the second file: at the default 20 s per tone it plays for
    // about 40 s.
    fPid = SpawnQuiet({"mpv", "--no-config", "--ao=null", "--vo=null", "--idle=no",
                       std::string("--script=") + kPlugin, fMedia.File("a.wav"), fMedia.File("b.wav")});
    if (fPid <= 0) return false;
    // Up to 2000 polls with 10 ms between them give mpv at least 20 s to appear on the bus.
    for (int i = 0; i < 2000 && Ctl("status") != "Playing"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Ctl("status") == "Playing";
}

std::string MprisTonePlayer::Ctl(const std::string& what) {
    std::string out = CommandOutput("playerctl -p mpv " + what + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace testsupport
