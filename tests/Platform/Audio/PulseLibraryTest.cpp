// libpulse opened on first use: a process that never asks for the audio system never maps it, the
// first request does, and a missing library turns sound off with an error that names it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace {

// No server answers on the socket: the connection fails after the library is loaded.
std::string RunPulseProbe(const testsupport::TempDir& dir, const std::string& environment) {
    return testsupport::CommandOutput("PULSE_SERVER='unix:" + dir.File("no-server") + "' " + environment +
                                      " '" + ORBILUME_PULSE_PROBE + "' 2>&1; echo \"exit $?\"");
}

TEST(PulseLibrary, OpenOnTheFirstRequestAndNotBefore) {
    testsupport::TempDir dir;
    const std::string out = RunPulseProbe(dir, "");
    EXPECT_NE(out.find("before: pulse 0 loaded 0"), std::string::npos) << out;
    EXPECT_NE(out.find("after: pulse 1 loaded 1 system 0 error []"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

TEST(PulseLibrary, AMissingLibraryTurnsSoundOffAndNamesTheLibrary) {
    testsupport::TempDir dir;
    // Found first on the library path, and not a library: the loader refuses it.
    const std::string fake = dir.File("libpulse.so.0");
    std::ofstream(fake) << "not a library\n";
    const std::string out = RunPulseProbe(dir, "LD_LIBRARY_PATH='" + dir.Path() + "'");
    EXPECT_NE(out.find("after: pulse 0 loaded 0 system 0 error [" + fake), std::string::npos) << out;
    // Said once on standard error, and the process ends normally.
    const std::string said = "orbilume: sound input and output are off: " + fake;
    const size_t first = out.find(said);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(said, first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

}  // namespace
