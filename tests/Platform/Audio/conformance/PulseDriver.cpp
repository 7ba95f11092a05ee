/*
 * Runs the shared audio tests against a real PulseAudio server started for the test. Devices are
 * made and removed by loading and unloading server modules with pactl, so the system under test
 * learns of them from the server, as it would of any outside change. Ready has to succeed before
 * System() is used, since it makes the connection. Callbacks come in real time, so the run methods
 * only poll.
 */
#include <chrono>
#include <sstream>
#include <thread>

#include "Platform/Audio/pulse/PulseAudioSystem.h"
#include "tests/Platform/Audio/conformance/AudioDriver.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/loops/PollUntil.h"
#include "tests/support/peers/PulseServer.h"

namespace audiotest {

namespace {

using testsupport::CommandOutput;

class PulseDriver : public AudioDriver {
public:
    bool Ready(std::string& why) override {
        if (!fServer.Ok()) {
            why = fServer.Why();
            return false;
        }
        fSystem = plat::PulseAudioSystem::Connect("orbilume-conformance");
        if (!fSystem) why = "cannot connect to the test's server";
        return fSystem != nullptr;
    }
    plat::AudioSystem& System() override { return *fSystem; }
    bool AddPlaybackDevice(const std::string& name) override {
        return Load("module-null-sink sink_name=" + name + " sink_properties=device.description=" + name);
    }
    bool AddCaptureDevice(const std::string& name) override {
        return Load("module-null-source source_name=" + name + " description=" + name);
    }
    bool RemoveDevice(const std::string& name) override {
        std::istringstream in(CommandOutput("pactl list short modules"));
        std::string line;
        while (std::getline(in, line)) {
            // Matches both sink_name= and source_name=. The blank after the name keeps ConfOut
            // from matching a device called ConfOut2, and it is there because both Add methods put
            // another argument after the name.
            if (line.find("_name=" + name + " ") == std::string::npos) continue;
            // Fields of the short listing are split by tabs and the first is the module's index,
            // which unload-module takes.
            return std::system(("pactl unload-module " + line.substr(0, line.find('\t'))).c_str()) == 0;
        }
        return false;
    }
    std::string OutsideDefaultOutput() override {
        std::istringstream in(CommandOutput("pactl info"));
        std::string line;
        const std::string label = "Default Sink: ";
        while (std::getline(in, line))
            if (line.rfind(label, 0) == 0) return line.substr(label.size());
        return "";
    }
    bool RunCapture(plat::AudioCaptureUnit&, const std::function<bool()>& done) override {
        return WaitFor(done);
    }
    bool RunOutput(plat::AudioOutputUnit&, const std::function<bool()>& done) override {
        return WaitFor(done);
    }
    // A server device's rate is fixed while it exists.
    bool ChangeRate(const std::string&, double) override { return false; }
    void Idle(plat::AudioCaptureUnit&) override {
        // Nothing can be pushed by hand here, so a wrong callback gets 150 ms of real time to show
        // itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

private:
    bool Load(const std::string& args) {
        return std::system(("pactl load-module " + args + " >/dev/null").c_str()) == 0;
    }
    static bool WaitFor(const std::function<bool()>& done) {
        return testsupport::PollUntil(done, 30, std::chrono::milliseconds(5));
    }

    // Declared before fSystem so that it is destroyed after it: the connection closes while its
    // server still runs.
    testsupport::PulseServer fServer;
    std::unique_ptr<plat::PulseAudioSystem> fSystem;
};

}  // namespace

std::unique_ptr<AudioDriver> MakePulseDriver() {
    return std::make_unique<PulseDriver>();
}

}  // namespace audiotest
