// Which MIDI backends are tried, and whether a JACK server's socket is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Platform/MIDI/MidiSystem.h"
#include "Platform/MIDI/jack/JackServerSocket.h"
#include "tests/support/basics/EnvOverride.h"
#include "tests/support/basics/TempDir.h"

namespace {

using plat::MidiBackend;

// Runs a table of choices through MidiBackendsToTry. The vectors are compared element by element,
// so order counts too: left to choose with a socket present, ALSA must come before JACK. Null and
// an empty string must give the same answer, and a name that is neither jack nor alsa gives an
// empty list.
TEST(MidiBackendChoiceTest, LeftToChooseJackIsTriedOnlyWhenItsSocketIsThere) {
    struct Order {
        const char* choice;
        bool socket;
        std::vector<MidiBackend> tried;
    };
    const std::vector<Order> orders = {
        {nullptr, false, {MidiBackend::kAlsa}},
        {nullptr, true, {MidiBackend::kAlsa, MidiBackend::kJack}},
        {"", false, {MidiBackend::kAlsa}},
        {"", true, {MidiBackend::kAlsa, MidiBackend::kJack}},
        // A named backend is tried whatever the folder holds (PipeWire's JACK keeps no socket there).
        {"jack", false, {MidiBackend::kJack}},
        {"jack", true, {MidiBackend::kJack}},
        {"alsa", true, {MidiBackend::kAlsa}},
        {"virtual", true, {}},
        {"coremidi", true, {}},
    };
    for (const Order& o : orders) {
        // A null choice must not reach the std::string constructor, hence the "(unset)" text.
        SCOPED_TRACE(std::string(o.choice ? o.choice : "(unset)") + (o.socket ? ", socket" : ", no socket"));
        EXPECT_EQ(plat::MidiBackendsToTry(o.choice, o.socket), o.tried);
    }
}

struct Entry {
    const char* name;
    bool socket;  // else a plain file
};

struct Case {
    const char* what;
    const char* server;  // JACK_DEFAULT_SERVER; null: unset
    std::vector<Entry> entries;
    bool present;
};

// Builds a small folder for each case and asks whether it holds the chosen server's socket. A
// match needs the server's name, a uid and a final 0, and the entry must be a socket: with the
// default server, jack_default_1000_0 counts, while jack_default_1000_1 and jack_default__0 do
// not.
TEST(MidiBackendChoiceTest, OnlyServerSocketZeroOfTheChosenServerCounts) {
    const std::vector<Case> cases = {
        {"an empty folder", nullptr, {}, false},
        {"the default server's socket", nullptr, {{"jack_default_1000_0", true}}, true},
        {"another user's server", nullptr, {{"jack_default_0_0", true}}, true},
        {"a plain file of that name", nullptr, {{"jack_default_1000_0", false}}, false},
        {"a socket other than the server's", nullptr, {{"jack_default_1000_1", true}}, false},
        {"no uid", nullptr, {{"jack_default__0", true}}, false},
        {"the server default_1000, not default", nullptr, {{"jack_default_1000_0_0", true}}, false},
        {"another server only", nullptr, {{"jack_live_1000_0", true}, {"jack-shm-registry", false}}, false},
        {"the server named in the environment", "live", {{"jack_live_1000_0", true}}, true},
        {"the default when another is named", "live", {{"jack_default_1000_0", true}}, false},
        {"an empty name is the default", "", {{"jack_default_1000_0", true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per case, so that a socket made for one case cannot make the next one pass.
        testsupport::TempDir dir;
        for (const Entry& e : c.entries) {
            // A socket inode without binding: a folder path of any length will do.
            ASSERT_EQ(mknod(dir.File(e.name).c_str(), (e.socket ? S_IFSOCK : S_IFREG) | 0600, 0), 0);
        }
        testsupport::EnvOverride server("JACK_DEFAULT_SERVER", c.server);
        EXPECT_EQ(plat::JackServerSocketPresent(dir.Path()), c.present);
    }
    // A folder that does not exist counts as one without a socket.
    EXPECT_FALSE(plat::JackServerSocketPresent("/nonexistent-orbilume-folder"));
}

}  // namespace
