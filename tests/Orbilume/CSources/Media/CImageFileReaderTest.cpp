/*
 * Checks a reader that decodes an image file and uploads it to a GL texture, using a 4 x 2 picture
 * written afresh for each test. The upload tests go through the Upload helper, which reports the
 * level size GL really holds; reading the texels back then shows scaling and row order. The
 * halving of large sizes is checked twice: by real uploads, and by FitUploadSize alone, which
 * needs no picture. GL calls made here run inside a COpenGLScope_Cca on the fixture's common
 * context.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Media/CImageFileReader.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/gl/OpenGLFixture.h"
#include "tests/support/media/TestPNG.h"

namespace {

class CImageFileReaderTest : public OpenGLTest {
protected:
    void SetUp() override {
        OpenGLTest::SetUp();
        // 4 x 2: top row red, bottom row blue.
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
        for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {0, 0, 255, 255});
        std::vector<uint8_t> png = testsupport::EncodeTestPNG(4, 2, rgba);
        fDir.Write("image.png", std::string(png.begin(), png.end()));
        fSpec = CMacFileU::LFsSpecFromPath(fDir.File("image.png").c_str());
    }
    void TearDown() override {
        if (fTexture) {
            // Deleting a texture name needs a current context, so this happens in a scope of its
            // own and before the base class tears down.
            COpenGLScope_Cca scope(Common());
            glDeleteTextures(1, &fTexture);
        }
        OpenGLTest::TearDown();
    }

    // Uploads into a new texture of the target (bound for the call); the level-0 size comes back.
    bool Upload(CImageFileReader& reader, unsigned bindTarget, unsigned target, uint32_t w, uint32_t h,
                GLint& gotW, GLint& gotH) {
        COpenGLScope_Cca scope(Common());
        if (!fTexture) glGenTextures(1, &fTexture);
        glBindTexture(bindTarget, fTexture);
        // A cube map is bound as a whole but filled and queried face by face, which is why the
        // bind target and the upload target are separate arguments. For a plain 2D texture the two
        // are equal.
        bool ok = reader.UploadTexture(Common(), target, GL_RGBA8, w, h);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &gotW);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &gotH);
        glBindTexture(bindTarget, 0);
        return ok;
    }

    testsupport::TempDir fDir;
    LFsSpec fSpec;
    GLuint fTexture = 0;
};

TEST_F(CImageFileReaderTest, ReaderWithoutFileFailsEveryUpload) {
    CImageFileReader reader;
    GLint w = 0, h = 0;
    EXPECT_FALSE(Upload(reader, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, 0, w, h));
    EXPECT_FALSE(reader.Open(CMacFileU::LFsSpecFromPath(fDir.File("missing.png").c_str())));
    // A failed Open leaves nothing to upload, just as if Open had never been called.
    EXPECT_FALSE(Upload(reader, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, 0, w, h));
    fDir.Write("text.png", "not an image");
    EXPECT_FALSE(reader.Open(CMacFileU::LFsSpecFromPath(fDir.File("text.png").c_str())));
}

TEST_F(CImageFileReaderTest, UploadsAtTheImageSizeOrTheAskedOneBottomRowFirst) {
    CImageFileReader reader;
    ASSERT_TRUE(reader.Open(fSpec));
    GLint w = 0, h = 0;
    ASSERT_TRUE(Upload(reader, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, 0, w, h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    std::vector<uint32_t> texels = ReadTexture(GL_TEXTURE_2D, fTexture, 4, 2);
    // Texels read as 0xAARRGGBB, so 0xFF0000FF is blue. Index 4 is the first texel of the second
    // row of four, which is red.
    EXPECT_EQ(texels[0], 0xFF0000FFu) << "GL row 0 is the image's bottom row";
    EXPECT_EQ(texels[4], 0xFFFF0000u);

    ASSERT_TRUE(Upload(reader, GL_TEXTURE_2D, GL_TEXTURE_2D, 64, 64, w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    texels = ReadTexture(GL_TEXTURE_2D, fTexture, 64, 64);
    EXPECT_EQ(texels[0], 0xFF0000FFu);
    // With 64 texels a row, index 63 * 64 is the start of GL's last row, the picture's top.
    EXPECT_EQ(texels[63 * 64], 0xFFFF0000u);

    reader.SetFlipped(true);
    ASSERT_TRUE(Upload(reader, GL_TEXTURE_2D, GL_TEXTURE_2D, 0, 0, w, h));
    texels = ReadTexture(GL_TEXTURE_2D, fTexture, 4, 2);
    EXPECT_EQ(texels[0], 0xFFFF0000u) << "flipped: GL row 0 is the top row";
}

TEST_F(CImageFileReaderTest, LargeSizesHalveAgainstTheLimits) {
    CImageFileReader reader;
    ASSERT_TRUE(reader.Open(fSpec));
    // The first limit applies to 2D textures, the second to cube faces. 5000 x 3000 exceeds 4096
    // in width and is halved once, in both directions.
    reader.SetTextureLimits(4096, 1024);
    GLint w = 0, h = 0;
    ASSERT_TRUE(Upload(reader, GL_TEXTURE_2D, GL_TEXTURE_2D, 5000, 3000, w, h));
    EXPECT_EQ(w, 2500);
    EXPECT_EQ(h, 1500);

    // A cube face from a file's surface size: halved against the cube maximum, allocating only that.
    ASSERT_TRUE(Upload(reader, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 70000, 70000, w, h));
    // 70000 halves to 35000, 17500, 8750, 4375, 2187, 1093 and then 546, the first value within
    // 1024; odd values round down.
    EXPECT_EQ(w, 546);
    EXPECT_EQ(h, 546);
    EXPECT_EQ(reader.lastUploadBytes(), uint64_t{546} * 546 * 4);
}

TEST_F(CImageFileReaderTest, SizesBeyondTheLimitsAreRefused) {
    struct Case {
        uint64_t w, h;
        int32_t glMax;
        bool ok;
        uint64_t outW, outH;
    };
    // A maximum of 0 means no halving, so only the pixel limit decides: 16384 x 4096 passes, 16384
    // x 16384 does not, and a refused size comes back unchanged. With a maximum of 1, 3 x 1
    // becomes 1 x 0 and is refused after halving.
    const Case cases[] = {
        {5000, 3000, 4096, true, 2500, 1500},
        {70000, 70000, 1024, true, 546, 546},
        {4096, 4096, 4096, true, 4096, 4096},
        {70000, 70000, 0, false, 70000, 70000},  // a target GL does not limit here
        {16384, 4096, 0, true, 16384, 4096},
        {16384, 16384, 0, false, 16384, 16384},  // beyond the pixel limit
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0, false, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {3, 1, 1, false, 1, 0},  // halved to nothing
    };
    for (const Case& c : cases) {
        // FitUploadSize changes its arguments in place, so it gets copies and the case keeps its
        // input for the message.
        uint64_t w = c.w, h = c.h;
        EXPECT_EQ(CImageFileReader::FitUploadSize(w, h, c.glMax), c.ok)
            << c.w << "x" << c.h << " max " << c.glMax;
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
    CImageFileReader reader;
    ASSERT_TRUE(reader.Open(fSpec));
    GLint w = 0, h = 0;
    EXPECT_FALSE(Upload(reader, GL_TEXTURE_RECTANGLE, GL_TEXTURE_RECTANGLE, 70000, 70000, w, h));
}

}  // namespace
