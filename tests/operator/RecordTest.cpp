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
#include "tests/support/basics/CommandOutput.h"

namespace operatortest {
namespace {

class OperatorRecordTest : public ShowFixture {
protected:
    void SetUp() override {
        for (const char* tool : {"ffprobe"})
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
    // The video frames ffprobe decodes from the movie; -1 when it reports anything else (an error).
    static int DecodedFrames(const std::string& movie) {
        const std::string out = testsupport::CommandOutput(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
            "csv=p=0 " +
            Quote(movie) + " 2>&1");
        char* end = nullptr;
        const long n = std::strtol(out.c_str(), &end, 10);
        return end != out.c_str() && std::string(end) == "\n" ? int(n) : -1;
    }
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
        // Finished: ffprobe decodes it through.
        EXPECT_TRUE(session->WaitUntil([&] { return DecodedFrames(movie) > 0; }, 30));
        return movie;
    }
};

TEST_F(OperatorRecordTest, RecordMovieOnAndOffLeavesAMovieThatPlays) {
    const std::string movie = RecordAWhile();
    ASSERT_FALSE(movie.empty());
    EXPECT_EQ(
        testsupport::CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name "
                                   "-of csv=p=0 " +
                                   Quote(movie)),
        "h264\n");
    EXPECT_GE(DecodedFrames(movie), 20);
    EXPECT_EQ(Movies().size(), 1u);
    // The encoder's own notes (its settings, its statistics at the end) stay off standard error.
    EXPECT_EQ(session->Errors().find("libx264"), std::string::npos) << session->Errors();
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
    EXPECT_GE(DecodedFrames(movie), 20);
}

}  // namespace
}  // namespace operatortest
