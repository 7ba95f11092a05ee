// Two Art-Net senders on one universe: the input follows the first and ignores the second for as long
// as the first keeps sending. The Art-Net Input dialog says so, naming the ignored sender, and the line
// goes once the second stops. The senders are threads of this process (tests/support/peers/DmxFlood,
// paced), each bound to a loopback address of its own, inside the suite's own network namespace.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/operator/StoredPreferences.h"
#include "tests/support/peers/DmxFlood.h"

namespace operatortest {
namespace {

constexpr const char* kDialogTitle = "Art-Net Input (UDP 6454, all interfaces)";

class OperatorArtNetInputTest : public ShownTextsFixture {
protected:
    // Art-Net input on, port address 0.
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options = ShownTextsFixture::SessionOptions();
        options.homeFiles = {
            {"config/orbilume/orbilume.plist", PreferencesPlist(PreferenceString("anus", "1"))}};
        return options;
    }
    // A sender from 127.0.0.host: a batch of 64 frames (eight universes) every 100 ms.
    static testsupport::DmxFlood::Options Sender(uint32_t host) {
        testsupport::DmxFlood::Options o;
        o.kind = testsupport::DmxFlood::Kind::kArtNet;
        o.threads = 1;
        o.from = (127u << 24) | host;
        o.pause = std::chrono::milliseconds(100);
        o.limit = std::chrono::seconds(120);
        return o;
    }
    // Whether the dialog drew the text whole.
    bool Shown(const std::string& text) {
        for (const ShownTexts::Text& t : texts.Read())
            if (t.title == kDialogTitle && t.text == text && t.whole) return true;
        return false;
    }
};

TEST_F(OperatorArtNetInputTest, ASecondSenderIgnoredIsNamedInTheDialogUntilItStops) {
    testsupport::DmxFlood first(Sender(1));
    ASSERT_TRUE(session->WaitUntil([&] { return first.Sent() >= 64; }, 10))
        << "the first sender sent nothing";
    FocusConsole();
    ASSERT_TRUE(ChooseItem({"FILE", "INPUTS", "cArtIn"}))
        << "the menus did not reach Art-Net: " << menuFailure;
    const WindowInfo dialog =
        session->WaitForWindow([](const WindowInfo& w) { return w.title == kDialogTitle; }, 30);
    ASSERT_NE(dialog.id, 0u) << "no Art-Net dialog";
    session->Settle(1);
    const Shot alone = session->Capture(dialog);
    const std::string line = "Ignoring 127.0.0.2: another sender holds universe 0";
    EXPECT_FALSE(Shown(line)) << "a sender named with one sending";

    {
        testsupport::DmxFlood second(Sender(2));
        EXPECT_TRUE(session->WaitUntil([&] { return Shown(line); }, 20))
            << "the dialog did not name the ignored sender; it drew:\n"
            << ShownTexts::Describe(texts.Read());
        EXPECT_GT(second.Sent(), 0u);
    }
    // The second stopped: the line goes, the dialog looks as it did with one sender.
    EXPECT_TRUE(session->WaitUntil([&] { return session->Capture(dialog).ChangedShare(alone) < 0.002; }, 20))
        << "the line stayed after the second sender stopped";
    if (HasFailure()) session->SaveEvidence("artnet-dialog");
    first.Stop();
    session->Key("Escape");
    EXPECT_TRUE(session->WaitUntilGone(dialog.id, 30)) << "Escape did not close the dialog";
    ASSERT_TRUE(session->Running()) << session->Errors();
}

}  // namespace
}  // namespace operatortest
