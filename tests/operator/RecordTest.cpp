// Movie recording as an operator meets it: File > Record Movie on and off leaves a movie in the
// capture folder that plays to its end; with "Record Movies with Audio" on and no sound input, the
// operator is told when the recording starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/support/CommandOutput.h"

namespace operatortest {
namespace {

class OperatorRecordTest : public ShowFixture {
protected:
    void SetUp() override {
        for (const char* tool : {"ffprobe", "ffmpeg"})
            if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
        ShowFixture::SetUp();
    }
    // Chooses an item of the File menu from the keyboard; false when its row cannot be reached.
    bool ChooseFile(const std::string& command) {
        MenuDriver menus(*session);
        FocusConsole();
        const WindowInfo popup = menus.OpenTitle(Title("FILE"));
        if (!popup.id) return false;
        const MenuModel model = LoadMenu("FILE");
        const int index = model.Find(command);
        if (index < 0 || !menus.MoveTo(popup, {model.RowTop(size_t(index)), 20})) {
            menus.CloseAll();
            return false;
        }
        session->Key("Return");
        return true;
    }
    // The movies in the capture folder.
    std::vector<std::string> Movies() const {
        std::vector<std::string> out;
        std::error_code ec;
        const std::string folder = session->Home().Path() + "/Documents/Orbilume Capture";
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.path().extension() == ".mov") out.push_back(e.path().string());
        return out;
    }
    static long long Size(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    static std::string Quote(const std::string& s) { return "'" + s + "'"; }
    // Records for a few seconds of movie (the file grows fragment by fragment) and stops; the movie.
    std::string RecordAWhile(const std::function<void()>& whileRecording = {}) {
        EXPECT_TRUE(ChooseFile("CAppCmd_MvRec"));
        std::string movie;
        EXPECT_TRUE(session->WaitUntil([&] {
            const std::vector<std::string> m = Movies();
            if (m.size() == 1) movie = m[0];
            return !movie.empty();
        }));
        if (whileRecording) whileRecording();
        // Three fragments written: the size changed three times.
        long long last = Size(movie);
        for (int grown = 0; grown < 3;) {
            if (!session->WaitUntil([&] { return Size(movie) != last; }, 30)) break;
            last = Size(movie);
            ++grown;
        }
        EXPECT_TRUE(ChooseFile("CAppCmd_MvRec"));
        // Finished: the file stops changing and ffmpeg reads it through.
        EXPECT_TRUE(session->WaitUntil(
            [&] {
                return testsupport::CommandOutput("ffmpeg -v error -i " + Quote(movie) + " -f null - 2>&1").empty();
            },
            30));
        return movie;
    }
};

TEST_F(OperatorRecordTest, RecordMovieOnAndOffLeavesAMovieThatPlays) {
    const std::string movie = RecordAWhile();
    ASSERT_FALSE(movie.empty());
    const std::string frames = testsupport::CommandOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,codec_name "
        "-of default=nw=1 " +
        Quote(movie));
    EXPECT_NE(frames.find("codec_name=h264"), std::string::npos) << frames;
    const size_t at = frames.find("nb_read_frames=");
    ASSERT_NE(at, std::string::npos) << frames;
    EXPECT_GE(std::atoi(frames.c_str() + at + 15), 20) << frames;
    EXPECT_EQ(testsupport::CommandOutput("ffmpeg -v error -i " + Quote(movie) + " -f null - 2>&1"), "");
    EXPECT_EQ(Movies().size(), 1u);
}

// The session has no sound server: with audio asked for, a message says the movie has no sound, and
// the recording goes on without it.
TEST_F(OperatorRecordTest, WithAudioAndNoSoundInputTheOperatorIsTold) {
    ASSERT_TRUE(ChooseFile("CAppCmd_MvWAu"));
    session->Settle(1);
    std::vector<::Window> before;
    for (const WindowInfo& w : session->Windows()) before.push_back(w.id);
    bool told = false;
    const std::string movie = RecordAWhile([&] {
        const WindowInfo message = session->WaitForWindow([&](const WindowInfo& w) {
            return std::find(before.begin(), before.end(), w.id) == before.end();
        });
        told = message.id != 0;
        if (told) {
            session->Settle(1);
            session->Key("Return");
            EXPECT_TRUE(session->WaitUntil([&] {
                for (const WindowInfo& w : session->Windows())
                    if (w.id == message.id) return false;
                return true;
            }));
        }
    });
    EXPECT_TRUE(told) << "no message";
    ASSERT_FALSE(movie.empty());
    EXPECT_EQ(testsupport::CommandOutput("ffprobe -v error -select_streams a -show_entries stream=codec_name "
                                         "-of csv=p=0 " +
                                         Quote(movie)),
              "");
    EXPECT_EQ(testsupport::CommandOutput("ffmpeg -v error -i " + Quote(movie) + " -f null - 2>&1"), "");
}

}  // namespace
}  // namespace operatortest
