#include "tests/support/x11/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/x11/WindowManagerWait.h"

namespace testsupport {

XvfbServer::XvfbServer(const char* screen) : XvfbServer(screen, {}) {}

XvfbServer::XvfbServer(const char* screen, const std::vector<std::string>& arguments) {
    // Under a whole suite's load a start now and then gives no display number (the server exits
    // or takes over a minute): a failed server is reaped and a new one started, three tries in all.
    for (int attempt = 0; attempt < 3 && fDisplay.empty(); ++attempt) StartServer(screen, arguments);
    if (const char* wm = std::getenv("ORBILUME_TEST_WM"); wm && wm[0] && !fDisplay.empty())
        StartWindowManager(wm);
}

void XvfbServer::StartServer(const char* screen, const std::vector<std::string>& arguments) {
    std::vector<std::string> args{"Xvfb", "-displayfd", "3",   "-screen", "0",
                                  screen, "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fPid = fork();
    if (fPid == 0) {
        // A server that outlived a killed test would keep its abstract socket and answer later
        // tests given the same display number.
        GuardChild();
        dup2(fds[1], 3);  // -displayfd: the server writes its display number here when ready
        // Clients reach it through its abstract socket too: the socket file under /tmp/.X11-unix
        // can be removed by servers that other processes start and stop. -noreset: the server does
        // not reset (refusing connections meanwhile) each time its last client leaves.
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (fPid < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // A loaded machine may take most of a minute to start the server.
    while (poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) {
        fDisplay = ":" + number;
        return;
    }
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
}

void XvfbServer::StartWindowManager(const char* name) {
    const std::string display = "DISPLAY=" + fDisplay;
    std::vector<std::string> args = {name};
    if (std::string(name) == "openbox") args.push_back("--sm-disable");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fWm = fork();
    if (fWm == 0) {
        GuardChild();
        putenv(const_cast<char*>(display.c_str()));
        execvp(name, argv.data());
        _exit(127);
    }
    if (fWm < 0) return;
    // Under a whole suite's load on two cores a manager took over 10 s to start.
    if (!WaitForWindowManager(fDisplay, 60))
        std::fprintf(stderr, "%s did not take the screen %s within a minute\n", name, fDisplay.c_str());
}

void XvfbServer::Kill() {
    if (fWm > 0) {
        kill(fWm, SIGKILL);
        waitpid(fWm, nullptr, 0);
        fWm = -1;
    }
    if (fPid <= 0) return;
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
}

XvfbServer::~XvfbServer() {
    if (fWm > 0) {
        kill(fWm, SIGTERM);
        waitpid(fWm, nullptr, 0);
    }
    if (fPid <= 0) return;
    kill(fPid, SIGTERM);
    int status = 0;
    waitpid(fPid, &status, 0);
}

}  // namespace testsupport
