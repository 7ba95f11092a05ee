/*
 * Writes a configuration into a temporary folder, forks a pulseaudio that reads it, and points
 * this process's environment at its socket. The constructor then polls until pactl gets an answer,
 * the child exits or ten seconds pass. Whatever the outcome, failure is reported through fWhy with
 * fOk left false, and the destructor stops a child that is still running.
 */
#include "tests/support/peers/PulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/basics/BackgroundCommand.h"

namespace testsupport {

namespace {

bool OnPath(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

PulseServer::PulseServer() {
    for (const char* program : {"pulseaudio", "pactl"}) {
        if (!OnPath(program)) {
            fWhy = std::string(program) + " is not installed (scripts/setup installs it)";
            return;
        }
    }
    const std::string socket = fDir.File("native");
    fDir.Write("test.pa", "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket +
                              "\n"
                              "load-module module-null-sink sink_name=speakers "
                              "sink_properties=\"device.description='Speakers'\"\n"
                              "load-module module-null-sink sink_name=loopback "
                              "sink_properties=\"device.description='tessaro Audio Loopback'\"\n"
                              "load-module module-null-source source_name=mic description=Microphone\n"
                              "set-default-sink speakers\n"
                              "set-default-source mic\n");
    // Without autospawn a client that cannot connect fails and starts no server of its own, so a
    // successful pactl means that the server at this socket answered.
    fDir.Write("client.conf", "autospawn = no\n");
    const std::string config = fDir.File("test.pa");
    const std::string log = fDir.File("server.log");
    fPid = fork();
    if (fPid == 0) {
        GuardChild(ChildOutput::kRedirect, open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        setenv("XDG_RUNTIME_DIR", fDir.Path().c_str(), 1);
        setenv("HOME", fDir.Path().c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", fDir.Path().c_str(), 1);
        // Keeps the server away from the session bus of whoever runs the tests.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // -n skips the default script and -F loads ours; an idle time of -1 keeps the server up
        // while no client is connected.
        execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "-F", config.c_str(),
               "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    if (fPid < 0) {
        fWhy = "fork failed";
        return;
    }
    // Set before the polling below, since the pactl it runs inherits these variables.
    fServer = std::make_unique<EnvOverride>("PULSE_SERVER", ("unix:" + socket).c_str());
    fRuntime = std::make_unique<EnvOverride>("PULSE_RUNTIME_PATH", fDir.Path().c_str());
    fClientConfig = std::make_unique<EnvOverride>("PULSE_CLIENTCONFIG", fDir.File("client.conf").c_str());
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
        int status = 0;
        if (waitpid(fPid, &status, WNOHANG) == fPid) {
            // The child has been reaped here, so its pid may be reused; -1 keeps the destructor
            // from signalling a stranger.
            fPid = -1;
            fWhy = "pulseaudio exited at start: " + fDir.Read("server.log");
            return;
        }
        if (std::system("pactl info >/dev/null 2>&1") == 0) {
            fOk = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // fPid stays set after a timeout, so the destructor still ends the silent server.
    fWhy = "pulseaudio did not answer: " + fDir.Read("server.log");
}

PulseServer::~PulseServer() {
    if (fPid > 0) {
        kill(fPid, SIGTERM);
        int status = 0;
        waitpid(fPid, &status, 0);
    }
}

}  // namespace testsupport
