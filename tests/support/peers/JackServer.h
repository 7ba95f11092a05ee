#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// A private JACK server on the dummy driver (no hardware, no real-time scheduling), under a name
// no other test server on the machine has meanwhile; JACK_DEFAULT_SERVER points this process's clients at it
// while the object lives. Stopped by pid with the object.
class JackServer {
public:
    // What the server does with a client that has not finished its period in time. A server that
    // goes on (as a live rig's does) clears the sender's buffer in the next period, and what the
    // late client had not read yet is lost: a loaded machine drops whole bursts that way. A test
    // server waits for it (up to 10 s) instead.
    enum class LateClient { kWait, kGoOn };

    // periodFrames: the dummy driver's period at 48 kHz (1,024 = 21.3 ms; a live rig runs 128-256).
    explicit JackServer(unsigned periodFrames = 1024, LateClient late = LateClient::kWait);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Empty when the server answers; else why not (jackd missing, did not start).
    const std::string& Problem() const { return fProblem; }
    // Stops the server as an operator would (its clients lose it); Start runs it again under the
    // same name and says whether it answers.
    void Stop();
    bool Start();
    const std::string& Name() const { return fName; }

    // base with this process's id. libjack names a client's socket after the client and the user
    // alone (/dev/shm/jack_<client>_<uid>_0), whichever server it joins: two tests that open a client
    // of one name at once, each on its own server, take each other's socket and one open fails or
    // never hears its server. Every client a test opens is named through this.
    static std::string ClientName(const std::string& base);

private:
    std::vector<std::string> fArgs;
    pid_t fPid = -1;
    std::string fName;
    int fNameLock = -1;
    std::string fProblem;
    std::string fOldServer;
    bool fHadOldServer = false;
};

}  // namespace testsupport
