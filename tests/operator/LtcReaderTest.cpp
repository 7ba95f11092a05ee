// The timecode reader window with LTC in the sound input: libltc's code played into a private
// PulseAudio server's speakers, whose monitor is the default input; the window's time text is held
// against the text the code names, drawn in the program's fixed-pitch font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Text.h"
#include "tests/operator/LtcSpeakers.h"
#include "tests/operator/ShowFixture.h"
#include "tests/support/media/LtcGenerator.h"

namespace operatortest {
namespace {

class OperatorLtcReaderTest : public ShowFixture {
protected:
    void SetUp() override {
        if (const std::string why = ltc.Start(); !why.empty()) GTEST_SKIP() << why;
        ShowFixture::SetUp();
    }
    void TearDown() override {
        ltc.Stop();
        ShowFixture::TearDown();
    }

    // Parked code (one frame sent again and again) at `fps` for `seconds`, played into the speakers.
    void Play(const ltcpeer::Time& frame, double fps, int seconds) {
        ASSERT_TRUE(ltc.Play({{fps, std::vector<ltcpeer::Time>(size_t(fps * seconds), frame)}},
                             session->Home().Path()));
    }

    // The text as the program draws a time: its fixed-pitch font, black on the window's face.
    static Shot Render(const std::string& text, uint32_t face) {
        plat::Ref<plat::Font> font = plat::Font::CreateUserFixedPitch(0);
        const int width = int(std::ceil(plat::TextWidth(*font, text.data(), text.size()))) + 2;
        const int height = 20;
        plat::Ref<plat::BitmapContext> ctx =
            plat::BitmapContext::Create(width, height, plat::PixelFormat::kXRGB32);
        if (!ctx) return {};
        auto channel = [&](int shift) { return double((face >> shift) & 255) / 255; };
        ctx->SetFillColor({channel(16), channel(8), channel(0), 1});
        ctx->FillRect({0, 0, double(width), double(height)});
        plat::TextDrawSpec spec;
        spec.box = {0, 0, double(width), double(height)};
        spec.singleLine = true;
        spec.baseline = 14;
        plat::DrawText(*ctx, *font, text.data(), text.size(), spec);
        std::vector<uint32_t> pixels(size_t(width) * height);
        const uint8_t* bytes = ctx->Bytes();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * width + x] = *reinterpret_cast<const uint32_t*>(
                                                    bytes + size_t(y) * ctx->BytesPerRow() + size_t(x) * 4) &
                                                0xFFFFFF;
        return Shot(width, height, std::move(pixels));
    }

    // Whether `text`, drawn as the program draws it, stands in the shot with its top within the rows
    // from `top` to `bottom`: at the best place, at most 0.2 % of its pixels differ by more than 48
    // in a channel (one digit that differs changes more than 1 %). *share gets that best share.
    static bool Shows(const Shot& shot, const std::string& text, int top, int bottom, double* share) {
        const Shot want = Render(text, shot.Pixel(shot.Width() - 4, top));
        *share = 1;
        if (!want.Ok()) return false;
        for (int oy = top; oy <= bottom; ++oy)
            for (int ox = 0; ox + want.Width() <= shot.Width(); ++ox) {
                int off = 0;
                for (int y = 0; y < want.Height(); ++y)
                    for (int x = 0; x < want.Width(); ++x) {
                        const uint32_t a = want.Pixel(x, y), b = shot.Pixel(ox + x, oy + y);
                        int most = 0;
                        for (int c = 0; c < 24; c += 8)
                            most = std::max(most, std::abs(int((a >> c) & 255) - int((b >> c) & 255)));
                        off += most > 48;
                    }
                *share = std::min(*share, double(off) / (want.Width() * want.Height()));
            }
        return *share <= 0.002;
    }

    LtcSpeakers ltc;
};

// Read LTC on: the time text follows the code sent, with its rate beside it, and follows it again when
// the code changes rate.
TEST_F(OperatorLtcReaderTest, TheTimeTextShowsTheCodeSentWithItsRate) {
    ASSERT_TRUE(ChooseItem({"WINDOW", "cSMPTEIn"})) << menuFailure;
    const WindowInfo reader =
        session->WaitForWindow([](const WindowInfo& w) { return w.title == "LTC Reader"; });
    ASSERT_NE(reader.id, 0u) << "no reader window";
    session->Settle();
    // The window's face is drawn (not left black), under its labels and buttons.
    const Shot empty = session->Capture(reader);
    EXPECT_LT(empty.DominantShare(), 0.95);
    EXPECT_NE(empty.Pixel(reader.width / 2, reader.height / 2) & 0xFFFFFF, 0u);

    // The use button, left of the two at the bottom right ("Read LTC").
    session->Click(reader.x + reader.width - 200, reader.y + reader.height - 30);
    session->Settle();
    const Shot before = session->Capture(reader);

    struct Sent {
        ltcpeer::Time frame;
        double fps;
        const char* text;
    } codes[] = {
        {{1, 2, 3, 4}, 25, "01:02:03:04  25 fps"},
        {{10, 20, 30, 23}, 24, "10:20:30:23  24 fps"},
        {{0, 10, 0, 2}, 29.97, "00:10:00:02  29.97 DF"},
    };
    for (const Sent& code : codes) {
        SCOPED_TRACE(code.text);
        ASSERT_NO_FATAL_FAILURE(Play(code.frame, code.fps, 15));
        // The time text is where the window changes, right of the meter; the text drawn there is the
        // code sent with its rate.
        double share = 1;
        const bool shown = session->WaitUntil(
            [&] {
                const Shot now = session->Capture(reader);
                int top = reader.height, bottom = -1;
                for (int y = 0; y < now.Height(); ++y)
                    for (int x = 60; x < now.Width(); ++x)
                        if (now.Pixel(x, y) != before.Pixel(x, y)) {
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                        }
                return bottom >= 0 && Shows(now, code.text, std::max(0, top - 16), top, &share);
            },
            30);
        int status = 0;
        const bool ended = ltc.Done(&status);
        std::printf("%s: best match %.4f\n", code.text, share);
        EXPECT_TRUE(shown) << "best match " << share
                           << (ended ? ", player ended " + std::to_string(status) : "") << " "
                           << ltc.Output();
    }
}

}  // namespace
}  // namespace operatortest
