#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/media/LtcGenerator.h"
#include "tests/support/peers/PulseServer.h"

namespace operatortest {

// LTC for the program's sound input: a private PulseAudio server whose speakers' monitor is the
// default input, and libltc's code played into the speakers with paplay. Made before the program
// starts (it reaches that server only).
class LtcSpeakers {
public:
    // Empty when it is ready; else why the case is skipped.
    std::string Start() {
#ifdef ORBILUME_NO_LIBLTC
        return "libltc (libltc-dev) is not installed";
#endif
        for (const char* tool : {"paplay", "pactl"})
            if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
                return std::string(tool) + " is not installed";
        fPulse = std::make_unique<testsupport::PulseServer>();
        if (!fPulse->Ok()) return fPulse->Why();
        if (std::system("pactl set-default-source speakers.monitor") != 0) return "no default source set";
        return {};
    }
    // The segments one after another, then silence, written into `folder` and played; false when it
    // could not start.
    bool Play(const std::vector<ltcpeer::Segment>& segments, const std::string& folder) {
        fPlayer.reset();
        std::vector<int16_t> samples;
        std::vector<size_t> ends;
        if (!ltcpeer::GenerateSegments(segments, 48000, -10, samples, ends)) return false;
        const std::string wav = folder + "/ltc.wav";
        if (!ltcpeer::WriteWav(wav, samples, 48000)) return false;
        fPlayer = std::make_unique<testsupport::BackgroundCommand>(std::string("exec paplay --device=") +
                                                                   testsupport::PulseServer::kSpeakers +
                                                                   " '" + wav + "' 2>&1");
        return fPlayer->Started();
    }
    // Whether the code has been played out.
    bool Done(int* status = nullptr) {
        return fPlayer && fPlayer->Done(status);
    }
    std::string Output() const {
        return fPlayer ? fPlayer->Output() : std::string();
    }
    void Stop() {
        fPlayer.reset();
    }

private:
    std::unique_ptr<testsupport::PulseServer> fPulse;
    std::unique_ptr<testsupport::BackgroundCommand> fPlayer;
};

}  // namespace operatortest
