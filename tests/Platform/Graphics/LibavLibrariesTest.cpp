// FFmpeg opened on first use: a process that decodes no movie or GIF never maps it, the first
// decode does, and a missing library is an error that names it instead of a failed start or a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

extern "C" {
#include <libavformat/version.h>
#include <libavutil/macros.h>
}

#include "tests/support/basics/CommandOutput.h"

namespace {

std::string RunLibavProbe(const std::string& environment) {
    return testsupport::CommandOutput(environment + " '" + ORBILUME_LIBAV_PROBE + "' 2>&1; echo \"exit $?\"");
}

TEST(LibavLibraries, OpenOnTheFirstDecodeAndNotBefore) {
    const std::string out = RunLibavProbe("");
    EXPECT_NE(out.find("before: avformat 0 avcodec 0 loaded 0"), std::string::npos) << out;
    EXPECT_NE(out.find("image: 1x1"), std::string::npos) << out;
    EXPECT_NE(out.find("after: avformat 1 avcodec 1 loaded 1 error []"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

TEST(LibavLibraries, AMissingLibraryRefusesTheDecodeAndNamesTheLibrary) {
    char folder[] = "/tmp/libav-missing-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Found first on the library path, and not a library: the loader refuses it.
    const std::string fake = std::string(folder) + "/libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    std::ofstream(fake) << "not a library\n";
    const std::string out = RunLibavProbe("LD_LIBRARY_PATH='" + std::string(folder) + "'");
    unlink(fake.c_str());
    rmdir(folder);
    EXPECT_NE(out.find("image: none"), std::string::npos) << out;
    EXPECT_NE(out.find("after: avformat 0"), std::string::npos) << out;
    EXPECT_NE(out.find("loaded 0 error [" + fake), std::string::npos) << out;
    // Said once on standard error, and the process ends normally.
    EXPECT_NE(out.find("orbilume: movies and GIF, BMP, TIFF, WebP and TGA images are off: " + fake),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

}  // namespace
