/*
 * Recompiles one program object through SetCode with valid, empty and broken shader text, checking
 * the link state and shader names after each call. The compile log is static to the class, so a
 * test brackets the SetCode it wants recorded between StartLog and StopLog.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLProgram.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "tests/support/gl/OpenGLFixture.h"

namespace {

const char* kVertex = "void main() { gl_Position = ftransform(); }\n";
const char* kFragment = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
const char* kBroken = "void main() { gl_FragColor = oops; }\n";

class COpenGLProgramTest : public OpenGLTest {};

TEST_F(COpenGLProgramTest, LinksAndDropsAShaderGivenNoText) {
    COpenGLProgram program;
    ASSERT_NE(program.program(), 0u);
    COpenGLScope_Cca scope(Common());
    program.SetCode(kVertex, kFragment);
    EXPECT_TRUE(program.linked());
    EXPECT_NE(program.fragmentShader(), 0u);

    // Empty fragment text removes the shader attached by the previous call; the vertex shader
    // alone still links.
    program.SetCode(kVertex, "");
    EXPECT_TRUE(program.linked());
    EXPECT_EQ(program.fragmentShader(), 0u);
    EXPECT_NE(program.vertexShader(), 0u);
}

TEST_F(COpenGLProgramTest, FailureLogsOnlyWhileLoggingIsOn) {
    COpenGLProgram program;
    COpenGLScope_Cca scope(Common());
    program.SetCode(kVertex, kFragment);
    ASSERT_TRUE(program.linked());

    program.SetCode(kVertex, kBroken);  // not logging: nothing collected
    EXPECT_FALSE(program.linked()) << "a failed recompilation leaves the program unusable";
    COpenGLProgram::StartLog();
    EXPECT_TRUE(COpenGLProgram::StopLog().IsEmpty());

    // The same failure is now repeated with the log open, so its text is collected.
    COpenGLProgram::StartLog();
    program.SetCode(kVertex, kBroken);
    const LString log = COpenGLProgram::StopLog();
    EXPECT_FALSE(program.linked());
    const std::string text(log.CStr(), log.Length());
    // Must stop the test here, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("oops"), std::string::npos) << text;
    EXPECT_TRUE(COpenGLProgram::StopLog().IsEmpty()) << "StopLog empties the log";

    // A failed build is not final: good text makes the same object usable again.
    program.SetCode(kVertex, kFragment);
    EXPECT_TRUE(program.linked());
}

}  // namespace
