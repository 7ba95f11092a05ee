#pragma once

#include <string>

namespace plat {

// Where jackd 2 puts its server sockets on Linux.
inline constexpr const char* kJackSocketDir = "/dev/shm";

// Whether the server JACK clients would reach (JACK_DEFAULT_SERVER, else "default") has its socket
// in dir: jackd 2 listens on <dir>/jack_<server>_<uid>_0 (any uid counts: a server shared between
// users). Asks nothing of libjack, whose client open starts and stops a thread of its own even when
// no server is there. A socket left by a server that died counts too.
bool JackServerSocketPresent(const std::string& dir = kJackSocketDir);

}  // namespace plat
