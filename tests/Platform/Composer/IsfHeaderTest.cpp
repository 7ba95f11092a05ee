/*
 * Exercises the way an ISF shader, GLSL text that opens with a JSON header in a comment, becomes a
 * usable composition. Header text is parsed into an IsfHeader or refused with a reason;
 * Composition::CreateFromIsf turns the same text into ports, protocols and attributes, and
 * IsfShaderSource::Build turns a parsed header into vertex and fragment source. Further tests
 * cover the arithmetic for sizes and the repository that scans folders for shader files. Most
 * tests walk a table of cases held in memory, while the repository tests depend on the order in
 * which files are written, watched, rescanned and removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Composer/Composition.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/IsfExpression.h"
#include "Platform/Composer/IsfHeader.h"
#include "Platform/Composer/IsfShaderSource.h"
#include "Platform/Composer/Repository.h"
#include "tests/support/basics/TempDir.h"

namespace {

using plat::Composition;
using plat::IsfHeader;
using plat::Ref;
using plat::Value;

// The comment mark has to be the very first text, since a source that does not begin with its
// header is refused. The JSON must not contain the closing mark, or the comment would end early.
std::string Shader(const std::string& json,
                   const std::string& body = "void main() { gl_FragColor = vec4(1.0); }\n") {
    return "/*" + json + "*/\n" + body;
}

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller's next line scans the folder. Writing to an existing path replaces
// its contents.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An unknown key yields the null value instead of a dereferenced null pointer, so a missing port
// fails the comparison in the test rather than crashing the whole run.
const Value& PortAttribute(const Composition& c, const std::string& key, const char* attribute) {
    const plat::Dictionary* d = c.PortAttributes(key);
    return d ? (*d)[attribute] : Value::Null();
}

// A header carries no field for its kind, so the kind has to be derived from the names and types
// of the inputs. Each row fixes the protocol, the published keys and whether the result draws by
// itself.
TEST(IsfHeaderTest, KindsProtocolsAndPublishedKeysFollowTheInputs) {
    struct Case {
        const char* inputs;
        const char* protocol;
        std::vector<std::string> keys;
        bool consumer;
    };
    // Inputs with a role in the protocol are published under the protocol's key: inputImage is
    // renamed while amount keeps its name. In a transition, progress helps to select the protocol
    // but is absent from the input keys. Without it, startImage and endImage are ordinary inputs
    // and keep their own names.
    const Case cases[] = {
        {R"([{"NAME":"inputImage","TYPE":"image"},{"NAME":"amount","TYPE":"float"}])",
         plat::kProtocolImageFilter,
         {plat::kProtocolInputImage, "amount"},
         false},
        {R"([{"NAME":"startImage","TYPE":"image"},{"NAME":"endImage","TYPE":"image"},{"NAME":"progress","TYPE":"float"}])",
         plat::kProtocolGraphicTransition,
         {plat::kProtocolInputSourceImage, plat::kProtocolInputDestinationImage},
         true},
        // An image input of another name, or a transition without progress, makes a generator.
        {R"([{"NAME":"picture","TYPE":"image"}])", plat::kProtocolGraphicAnimation, {"picture"}, true},
        {R"([{"NAME":"startImage","TYPE":"image"},{"NAME":"endImage","TYPE":"image"}])",
         plat::kProtocolGraphicAnimation,
         {"startImage", "endImage"},
         true},
        {"[]", plat::kProtocolGraphicAnimation, {}, true},
    };
    for (const Case& c : cases) {
        std::string error;
        Ref<Composition> comp =
            Composition::CreateFromIsf(Shader(R"({"ISFVSN":"2","INPUTS":)" + std::string(c.inputs) + "}"), {},
                                       "/x/Some Shader.fs", plat::NodeClassRegistry::Shared(), &error);
        ASSERT_TRUE(comp) << c.inputs << ": " << error;
        EXPECT_EQ(comp->Protocols(), std::vector<std::string>{c.protocol}) << c.inputs;
        EXPECT_EQ(comp->InputKeys(), c.keys) << c.inputs;
        EXPECT_EQ(comp->HasConsumers(), c.consumer) << c.inputs;
        // Consumer and output exclude each other here: a filter hands its picture on through the
        // output image key, while a transition or generator renders as a consumer and publishes no
        // output.
        EXPECT_EQ(comp->OutputKeys(), c.consumer ? std::vector<std::string>{}
                                                 : std::vector<std::string>{plat::kProtocolOutputImage});
        // The name is the last path component without its extension, so "/x/Some Shader.fs" gives
        // "Some Shader", with the space kept.
        EXPECT_EQ(comp->Name(), "Some Shader");
        EXPECT_EQ(comp->Path(), "/x/Some Shader.fs");
    }
}

TEST(IsfHeaderTest, InputsBecomePortsWithTheirRangesDefaultsAndMenus) {
    const std::string json = R"({
        "ISFVSN": "2.0", "DESCRIPTION": "Does things.", "CREDIT": "Someone",
        "CATEGORIES": ["Blur", "Stylize"],
        "INPUTS": [
            {"NAME": "inputImage", "TYPE": "image"},
            {"NAME": "level", "LABEL": "Level", "TYPE": "float", "MIN": -1, "MAX": 2.5, "DEFAULT": 0.75},
            {"NAME": "on", "TYPE": "bool", "DEFAULT": true},
            {"NAME": "hit", "TYPE": "event"},
            {"NAME": "shape", "TYPE": "long", "VALUES": [3, 5, 8], "LABELS": ["Tri", "Penta", "Octo"], "DEFAULT": 5},
            {"NAME": "count", "TYPE": "long", "MIN": 1, "MAX": 9, "DEFAULT": 4},
            {"NAME": "where", "TYPE": "point2D", "MIN": [0, -1], "MAX": [10, 1], "DEFAULT": [2, 0.5]},
            {"NAME": "tint", "TYPE": "color", "DEFAULT": [0.5, 0.25, 1, 0.5]},
            {"NAME": "sound", "TYPE": "audioFFT", "MAX": 32},
            {"NAME": "wave", "TYPE": "audio"},
            {"NAME": "sound2", "TYPE": "audioFFT"}
        ]})";
    std::string error;
    Ref<Composition> c =
        Composition::CreateFromIsf(Shader(json), {}, "", plat::NodeClassRegistry::Shared(), &error);
    ASSERT_TRUE(c) << error;
    // Keys keep the order of the inputs. One point2D becomes two number ports, where.x and
    // where.y, so eleven inputs give twelve keys. The audio protocol keys are given out once each:
    // sound takes the spectrum key, and the later sound2 stays under its own name.
    EXPECT_EQ(c->InputKeys(),
              (std::vector<std::string>{plat::kProtocolInputImage, "level", "on", "hit", "shape", "count",
                                        "where.x", "where.y", "tint", plat::kProtocolInputAudioSpectrum,
                                        plat::kProtocolInputAudioWaveform, "sound2"}));
    EXPECT_EQ(c->Attributes()["description"], Value("Does things."));
    EXPECT_EQ(c->Attributes()[plat::kCompositionAttributeCredit], Value("Someone"));
    EXPECT_EQ(c->Attributes()[plat::kCompositionAttributeCategories],
              Value(plat::ValueArray{Value("Blur"), Value("Stylize")}));
    // The complete category list is kept above, and two single values are derived from it: the
    // composition category, here Stylize, and a second attribute that holds Blur, the first entry.
    EXPECT_EQ(c->Attributes()[plat::kCompositionAttributeCategory], Value(plat::kCompositionCategoryStylize));
    EXPECT_EQ(c->Attributes()["lumetra.category"], Value("Blur"));

    EXPECT_EQ(PortAttribute(*c, "level", "type"), Value("number"));
    EXPECT_EQ(PortAttribute(*c, "level", "name"), Value("Level"));
    EXPECT_EQ(PortAttribute(*c, "level", "min").ToNumber(), -1);
    EXPECT_EQ(PortAttribute(*c, "level", "max").ToNumber(), 2.5);
    EXPECT_EQ(PortAttribute(*c, "level", "default").ToNumber(), 0.75);
    EXPECT_EQ(PortAttribute(*c, "on", "type"), Value("boolean"));
    EXPECT_EQ(PortAttribute(*c, "on", "default"), Value(true));
    EXPECT_EQ(PortAttribute(*c, "hit", "type"), Value("boolean"));
    // A long with VALUES turns into a menu whose port holds a position, not the value itself.
    // DEFAULT 5 is found at position 1 of [3, 5, 8], and the maximum is the last position, 2.
    EXPECT_EQ(PortAttribute(*c, "shape", "type"), Value("index"));
    EXPECT_EQ(PortAttribute(*c, "shape", "default").ToIndex(), 1u);
    EXPECT_EQ(PortAttribute(*c, "shape", "max").ToNumber(), 2);
    EXPECT_EQ(PortAttribute(*c, "shape", "menuItems"),
              Value(plat::ValueArray{Value("Tri"), Value("Penta"), Value("Octo")}));
    // Without VALUES there is no menu, so a long stays a number and its MIN, MAX and DEFAULT apply
    // as written.
    EXPECT_EQ(PortAttribute(*c, "count", "type"), Value("number"));
    EXPECT_EQ(PortAttribute(*c, "count", "max").ToNumber(), 9);
    // Range and default arrays are split by element: MAX [10, 1] gives where.x its 10, MIN [0, -1]
    // gives where.y its -1, and DEFAULT [2, 0.5] gives where.y its 0.5.
    EXPECT_EQ(PortAttribute(*c, "where.x", "max").ToNumber(), 10);
    EXPECT_EQ(PortAttribute(*c, "where.y", "min").ToNumber(), -1);
    EXPECT_EQ(PortAttribute(*c, "where.y", "default").ToNumber(), 0.5);
    EXPECT_EQ(PortAttribute(*c, "tint", "type"), Value("color"));
    // Components are read in the order red, green, blue, alpha, so [0.5, 0.25, 1, 0.5] must give a
    // green of 0.25 and an alpha of 0.5.
    plat::Color tint = PortAttribute(*c, "tint", "default").ColorValue();
    EXPECT_FLOAT_EQ(tint.green, 0.25f);
    EXPECT_FLOAT_EQ(tint.alpha, 0.5f);
    // The first spectrum and the first waveform are the ones the host fills from the sound input.
    EXPECT_EQ(PortAttribute(*c, plat::kProtocolInputAudioSpectrum, "type"), Value("structure"));
    EXPECT_EQ(PortAttribute(*c, plat::kProtocolInputAudioSpectrum, "name"), Value("sound"));
    EXPECT_EQ(PortAttribute(*c, plat::kProtocolInputAudioWaveform, "type"), Value("structure"));
    EXPECT_EQ(PortAttribute(*c, plat::kProtocolInputAudioWaveform, "name"), Value("wave"));
    // An event's pulse ends at the next render, so it renders every time.
    EXPECT_TRUE(c->IsTimeDependent());
}

TEST(IsfHeaderTest, TimeAndPersistentBuffersMakeItTimeDependent) {
    // The header is empty in this case, so the dependence on time can be found only by looking for
    // TIME in the shader body.
    const std::string uses = "void main() { gl_FragColor = vec4(fract(TIME)); }\n";
    EXPECT_TRUE(Composition::CreateFromIsf(Shader("{}", uses), {}, "")->IsTimeDependent());
    // Here the body never mentions TIME. A persistent target carries its picture from one render
    // to the next, which is enough to make the result depend on time.
    EXPECT_TRUE(
        Composition::CreateFromIsf(Shader(R"({"PASSES":[{"TARGET":"a","PERSISTENT":true},{}]})"), {}, "")
            ->IsTimeDependent());
    // ISF 1.0: PERSISTENT_BUFFERS names the persistent targets.
    IsfHeader h;
    std::string error;
    ASSERT_TRUE(IsfHeader::Parse(
        Shader(R"({"PERSISTENT_BUFFERS":["a"],"PASSES":[{"TARGET":"a"},{"TARGET":"b"},{}]})"), h, error))
        << error;
    // The header gives no ISFVSN and uses the older list, and is read as version 1. The list marks
    // passes by target name: "a" is in it and "b" is not.
    EXPECT_EQ(h.version, 1);
    EXPECT_TRUE(h.passes[0].persistent);
    EXPECT_FALSE(h.passes[1].persistent);
    // TIME has to match as a whole identifier; a plain substring search would wrongly take TIMEx
    // for it and render this shader over and over.
    EXPECT_FALSE(Composition::CreateFromIsf(Shader("{}", "void main() { float TIMEx = 1.0; }"), {}, "")
                     ->IsTimeDependent());
}

// Every row has to be refused by the parser with its own reason, and by CreateFromIsf with the
// same reason.
TEST(IsfHeaderTest, BadHeadersAreRefusedWithAReason) {
    struct Case {
        // The text is owned by the row because most sources are temporaries returned by Shader; a
        // bare pointer to one would dangle once the table is built.
        std::string source;
        const char* reason;
    };
    // The list is valid JSON made of 2000 numbers, so its length is what gets it refused.
    std::string hugeValues = R"({"INPUTS":[{"NAME":"a","TYPE":"long","VALUES":[)";
    for (int i = 0; i < 2000; ++i) hugeValues += (i ? ",1" : "1");
    hugeValues += "]}]}";
    // The brackets are balanced, so the text is well formed and fails on depth. Its root is an
    // array, which would also be refused as not an object, so the expected reason shows that depth
    // is checked first.
    std::string deep(40, '[');
    deep += std::string(40, ']');
    // The names n0 to n299 are all different. With repeated names the duplicate check could refuse
    // the header before the limit of 256 inputs was reached.
    std::string manyInputs = R"({"INPUTS":[)";
    for (int i = 0; i < 300; ++i)
        manyInputs +=
            (i ? "," : "") + std::string(R"({"NAME":"n)") + std::to_string(i) + R"(","TYPE":"float"})";
    manyInputs += "]}";
    // The reasons are fragments to be found within the message, so the wording around them may
    // change freely. Input names and pass targets share one set of names, which is why an input
    // "a" together with a target "a" counts as used twice.
    const Case cases[] = {
        {"void main() {}", "does not begin with its JSON header"},
        {"/* {\"INPUTS\": [] ", "not closed"},
        {Shader("{\"INPUTS\": [}"), "not valid JSON"},
        {Shader("{'INPUTS': []}"), "not valid JSON"},
        {Shader("[1, 2]"), "not a JSON object"},
        {Shader(R"({"INPUTS": {"a": 1}})"), "INPUTS is not an array"},
        {Shader(R"({"INPUTS": [{"TYPE": "float"}]})"), "without a NAME"},
        {Shader(R"({"INPUTS": [{"NAME": "a"}]})"), "has no TYPE"},
        {Shader(R"({"INPUTS": [{"NAME": "a", "TYPE": "vec3"}]})"), "unknown type"},
        {Shader(R"({"INPUTS": [{"NAME": "a", "TYPE": "float", "DEFAULT": "big"}]})"),
         "DEFAULT is not a number"},
        {Shader(R"({"INPUTS": [{"NAME": "a", "TYPE": "color", "DEFAULT": [1, 2, 3, 4, 5]}]})"),
         "array of 4 numbers"},
        {Shader(R"({"INPUTS": [{"NAME": "a", "TYPE": "long", "VALUES": [1, 2], "LABELS": ["x"]}]})"),
         "LABELS"},
        {Shader(R"({"INPUTS": [{"NAME": "a", "TYPE": "float"}, {"NAME": "a", "TYPE": "bool"}]})"),
         "used twice"},
        {Shader(R"({"INPUTS": [{"NAME": "a", "TYPE": "float"}], "PASSES": [{"TARGET": "a"}]})"),
         "used twice"},
        {Shader(R"({"INPUTS": [{"NAME": "2fast", "TYPE": "float"}]})"), "not usable in GLSL"},
        {Shader(R"({"INPUTS": [{"NAME": "a b", "TYPE": "float"}]})"), "not usable in GLSL"},
        {Shader(R"({"INPUTS": [{"NAME": "TIME", "TYPE": "float"}]})"), "not usable in GLSL"},
        {Shader(R"({"INPUTS": [{"NAME": "gl_Thing", "TYPE": "float"}]})"), "not usable in GLSL"},
        {Shader(R"({"INPUTS": [{"NAME": "float", "TYPE": "float"}]})"), "not usable in GLSL"},
        {Shader(R"({"PASSES": [{"TARGET": "x", "PERSISTENT": []}]})"), "PERSISTENT is not a boolean"},
        {Shader(R"({"PASSES": [{"WIDTH": {}}]})"), "WIDTH is neither"},
        {Shader(R"({"IMPORTED": {"pic": {}}})"), "has no PATH"},
        {Shader(R"({"CATEGORIES": "Blur"})"), "CATEGORIES is not an array"},
        {Shader(R"({"DESCRIPTION": 3})"), "DESCRIPTION is not a string"},
        {Shader(hugeValues), "too many VALUES"},
        {Shader(manyInputs), "more than 256 inputs"},
        {Shader(deep), "nested deeper"},
    };
    for (const Case& c : cases) {
        IsfHeader h;
        std::string error;
        // The source is cut to 120 characters because the generated rows run to thousands and
        // would bury the failure message.
        EXPECT_FALSE(IsfHeader::Parse(c.source, h, error)) << c.source.substr(0, 120);
        EXPECT_NE(error.find(c.reason), std::string::npos)
            << "\"" << error << "\" lacks \"" << c.reason << "\"";
        std::string composition;
        EXPECT_FALSE(Composition::CreateFromIsf(c.source, {}, "/f/bad.fs", plat::NodeClassRegistry::Shared(),
                                                &composition));
        // The message must be the parser's own text with the path and a colon in front, so the
        // user learns which file was refused and why.
        EXPECT_EQ(composition, "/f/bad.fs: " + error);
    }
}

TEST(IsfHeaderTest, GeneratedSourceKeepsTheVersionFirstAndCountsLinesOfTheFile) {
    struct Case {
        const char* body;
        const char* version;
        const char* line;  // before 3.30 #line names the line before the next
    };
    // A bare 330 gains the compatibility profile, while 150 core keeps the profile it names and a
    // missing version becomes 120. Extension lines move up behind the version line, because GLSL
    // wants them before any declaration.
    const Case cases[] = {
        {"void main() { gl_FragColor = vec4(1.0); }\n", "#version 120\n", "#line 3\n"},
        {"\n#version 110\nvoid main() {}\n", "#version 110\n", "#line 3\n"},
        {"\n  #version 330\nvoid main() {}\n", "#version 330 compatibility\n", "#line 4\n"},
        {"\n#version 150 core\nvoid main() {}\n", "#version 150 core\n", "#line 3\n"},
        {"\n#version 120\n#extension GL_EXT_gpu_shader4 : enable\nvoid main() {}\n",
         "#version 120\n#extension GL_EXT_gpu_shader4 : enable\n", "#line 3\n"},
    };
    for (const Case& c : cases) {
        IsfHeader h;
        std::string error;
        ASSERT_TRUE(IsfHeader::Parse("/*\n{\n}\n*/" + std::string(c.body), h, error)) << error;
        EXPECT_EQ(h.bodyLine, 4u);
        plat::IsfShaderSource s = plat::IsfShaderSource::Build(h, "");
        EXPECT_EQ(s.fragment.substr(0, std::string(c.version).size()), c.version);
        // The search starts at offset 1 to pass over the version line at the very front. A second
        // one further down would be an error in GLSL, so the one in the body must be gone after it
        // has been moved.
        EXPECT_EQ(s.fragment.find("#version", 1), std::string::npos) << s.fragment;
        EXPECT_EQ(s.fragment.find("#extension", s.fragment.find("uniform")), std::string::npos) << s.fragment;
        EXPECT_NE(s.fragment.find(c.line), std::string::npos);
        // A row's expected text may hold an extension line as well, so it is cut after the first
        // newline. The vertex shader has to share the version but is not expected to repeat the
        // extensions.
        const std::string versionLine =
            std::string(c.version).substr(0, std::string(c.version).find('\n') + 1);
        EXPECT_EQ(s.vertex.substr(0, versionLine.size()), versionLine);
        EXPECT_NE(s.vertex.find("isf_vertShaderInit();"), std::string::npos);
    }
}

// A shader without a version line is compiled again at the driver's newest GLSL when 1.20 fails;
// one that names its version keeps it.
TEST(IsfHeaderTest, AShaderWithoutAVersionIsBuiltAtTheDriversNewestOnRetry) {
    // The number is major times 100 plus the two-digit minor, so "4.50" gives 450, and text after
    // the number is ignored. An ES string, an incomplete number such as "4.", other text, an empty
    // string and a null pointer all give 0.
    const std::pair<const char*, int> drivers[] = {{"4.50", 450},
                                                   {"1.30", 130},
                                                   {"4.60 - build 31.0.101", 460},
                                                   {"OpenGL ES GLSL ES 3.20", 0},
                                                   {"", 0},
                                                   {"4.", 0},
                                                   {"x.yz", 0},
                                                   {nullptr, 0}};
    for (const auto& [text, number] : drivers)
        EXPECT_EQ(plat::IsfShaderSource::DriverVersion(text), number) << (text ? text : "null");
    const std::pair<const char*, const char*> cases[] = {
        {"uvec2 c;\nvoid main() {}\n", "#version 450 compatibility\n"},
        {"#version 110\nvoid main() {}\n", "#version 110\n"},
    };
    for (const auto& [body, version] : cases) {
        IsfHeader h;
        std::string error;
        ASSERT_TRUE(IsfHeader::Parse(Shader("{}", body), h, error)) << error;
        const plat::IsfShaderSource s = plat::IsfShaderSource::Build(h, "", 450);
        // Calling rfind with position 0 can match only at the start of the text, which makes it a
        // test for a prefix.
        const bool versioned = std::string(body).rfind("#version", 0) == 0;
        // This flag tells whether the author named a version. When it is false the source may be
        // built again at the driver's version; when it is true the 450 passed to Build has no
        // effect on the version line.
        EXPECT_EQ(s.versioned, versioned);
        EXPECT_EQ(s.fragment.rfind(version, 0), 0u) << s.fragment;
        EXPECT_EQ(s.vertex.rfind(version, 0), 0u) << s.vertex;
        // GLSL 4.50 takes precision qualifiers as they are.
        EXPECT_EQ(s.fragment.find("#define mediump") != std::string::npos, versioned);
    }
}

TEST(IsfHeaderTest, NamesAreRefusedOnlyWhenGlslOrIsfReservesThem) {
    // Built-in functions may be hidden by a uniform; keywords, reserved words and ISF's own names not.
    for (const char* name : {"length", "mix", "step", "min", "max", "texture", "texture2D", "sin",
                             "smoothstep", "levels", "inputImage"})
        EXPECT_TRUE(plat::IsIsfIdentifier(name)) << name;
    // GLSL reserves names that begin with gl_ or contain two underscores in a row, which rules out
    // gl_Color and a__b. The empty name is refused too.
    for (const char* name :
         {"float", "precision", "highp", "sampler2DRect", "isampler2D", "mat3x2", "switch", "filter", "TIME",
          "RENDERSIZE", "PASSINDEX", "isf_FragNormCoord", "main", "gl_Color", "IMG_PIXEL", "a__b", ""})
        EXPECT_FALSE(plat::IsIsfIdentifier(name)) << name;
}

// Desktop GLSL accepts precision qualifiers from 1.30 on. Below that, qualifiers such as mediump
// are defined as nothing and whole precision statements are blanked, so that shaders written for
// ES still compile.
TEST(IsfHeaderTest, PrecisionQualifiersAreDefinedAwayBelowGlsl130) {
    struct Case {
        const char* body;
        bool shim;
    };
    const Case cases[] = {
        {"precision mediump float;\nvoid main() { highp float a = 1.0; gl_FragColor = vec4(a); }\n", true},
        {"#version 110\nprecision highp float;\nvoid main() {}\n", true},
        {"#version 130\nprecision highp float;\nvoid main() {}\n", false},
        {"#version 330 core\nprecision highp float;\nvoid main() {}\n", false},
    };
    for (const Case& c : cases) {
        IsfHeader h;
        std::string error;
        ASSERT_TRUE(IsfHeader::Parse(Shader("{}", c.body), h, error)) << error;
        // A vertex shader of the same version.
        const std::string body = c.body;
        // The version line is copied with its newline, because the text that follows must begin on
        // a line of its own. A body without a version leaves this empty, and the vertex shader
        // then has none either.
        const std::string version = body.rfind("#version", 0) == 0 ? body.substr(0, body.find('\n') + 1) : "";
        const std::string vertex = version + "precision lowp float;\nvoid main() { isf_vertShaderInit(); }\n";
        // The list holds its own copies of both strings, so they outlive the temporary Build
        // results for as long as the loop runs. The second call passes a vertex shader to check
        // that supplied text gets the same treatment as the fragment.
        for (const std::string& source :
             {plat::IsfShaderSource::Build(h, "").fragment, plat::IsfShaderSource::Build(h, vertex).vertex}) {
            EXPECT_EQ(source.find("#define mediump\n") != std::string::npos, c.shim) << source;
            // Blanked in place, so the lines still count.
            EXPECT_EQ(source.find("precision ") == std::string::npos, c.shim) << source;
        }
    }
    // A NUL byte in the text neither stops the blanking nor hangs it.
    using namespace std::string_literals;
    IsfHeader h;
    std::string error;
    // The s suffix keeps the whole length of the literal; as a plain C string it would end at the
    // NUL, and the precision statement behind it would never reach the parser.
    ASSERT_TRUE(IsfHeader::Parse(Shader("{}", "void main() {}\0 x; precision mediump float;\n"s), h, error))
        << error;
    EXPECT_EQ(plat::IsfShaderSource::Build(h, "").fragment.find("precision"), std::string::npos);
}

TEST(IsfExpressionTest, EvaluatesSizesAndRefusesTheRest) {
    const plat::IsfExpression::Variables vars{{"WIDTH", 640}, {"HEIGHT", 480}, {"blur", 3}};
    struct Case {
        const char* text;
        double value;
    };
    // Some results are choices rather than plain arithmetic: a comparison gives 1 when true, a
    // division by zero gives 0, and round(2.5) goes up to 3, so the long sum is 1024 + 4 + 1 + 1 +
    // 3 = 1033.
    const Case good[] = {
        {"$WIDTH", 640},
        {"$WIDTH / 2", 320},
        {"$WIDTH/2+$HEIGHT*2", 1280},
        {"-(3 - 5) * 2", 4},
        {"floor($WIDTH / 3)", 213},
        {"max($WIDTH, $HEIGHT) - min(1, 2)", 639},
        {"$blur > 2 ? $WIDTH / 4 : $WIDTH", 160},
        {"$blur == 3", 1},
        {"pow(2, 10) + sqrt(16) + abs(-1) + ceil(0.5) + round(2.5)", 1033},
        {"clamp($WIDTH, 1, 256)", 256},
        {"10 % 4", 2},
        {"1e3", 1000},
        {"$WIDTH / 0", 0},
        {"  ( ( $HEIGHT ) )  ", 480},
    };
    for (const Case& c : good) {
        // No row expects -1, so a call that reports success without storing a result is caught.
        double v = -1;
        std::string error;
        EXPECT_TRUE(plat::IsfExpression::Evaluate(c.text, vars, v, error)) << c.text << ": " << error;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    // The brackets match and would enclose a plain 1, so the refusal comes from the nesting depth.
    // A limit there keeps hostile text from exhausting the stack.
    std::string nested(200, '(');
    nested += "1" + std::string(200, ')');
    // Names need the dollar sign, calls need the right number of arguments, and nothing may follow
    // a complete expression. pow(10, 400) overflows a double and sqrt(-1) is not a number, so
    // results that are not finite are refused as well.
    const char* bad[] = {"",       "$DEPTH", "WIDTH",        "1 +",      "(1",       "1)", "max(1)",
                         "foo(1)", "1 ? 2",  "pow(10, 400)", "sqrt(-1)", "3 $WIDTH", "#",  nested.c_str()};
    for (const char* text : bad) {
        double v = 0;
        std::string error;
        EXPECT_FALSE(plat::IsfExpression::Evaluate(text, vars, v, error)) << text << " gave " << v;
        EXPECT_FALSE(error.empty()) << text;
    }
    // One character over the limit, and nothing but digits, so the syntax gives no cause for
    // refusal.
    std::string longText(plat::IsfExpression::kMaxLength + 1, '1');
    double v = 0;
    std::string error;
    EXPECT_FALSE(plat::IsfExpression::Evaluate(longText, vars, v, error));
}

TEST(IsfRepositoryTest, ShadersAreFoundInEveryFolderAndRescanFollowsTheFiles) {
    testsupport::TempDir user, extra;
    Write(user.File("glow.fs"), Shader(R"({"DESCRIPTION":"v1"})"));
    Write(user.File("broken.fs"), Shader("{nope"));
    Write(user.File("notes.vs"), "void main() {}");
    Write(extra.File("glow.fs"), Shader(R"({"DESCRIPTION":"hidden by the user folder"})"));
    Write(extra.File("mine.fs"), Shader("{}"));
    plat::Repository r({user.Path(), extra.Path()});
    std::vector<std::string> ids;
    for (const Ref<Composition>& c : r.AllCompositions()) ids.push_back(c->Identifier());
    // A shader that fails to parse is left out without spoiling the scan, and a .vs file alone is
    // no composition. Both folders hold a glow.fs; the folder listed first wins, which the
    // description "v1" confirms.
    EXPECT_EQ(ids, (std::vector<std::string>{"/glow", "/mine"}));
    ASSERT_NE(r.FindComposition("/glow"), nullptr);
    EXPECT_EQ(r.FindComposition("/glow")->Attributes()["description"], Value("v1"));
    // FindComposition hands out a plain pointer, and a rescan may drop the object behind it. The
    // extra reference keeps this one alive for the comparisons below.
    Ref<Composition> kept = plat::RetainRef(r.FindComposition("/glow"));

    EXPECT_FALSE(r.Rescan());
    // With no file changed, the rescan keeps the very same object, so pointers held by callers do
    // not change for nothing.
    EXPECT_EQ(r.FindComposition("/glow"), kept.get());

    // A new file, a changed one (its vertex shader added), a removed one.
    Write(user.File("fresh.fs"), Shader("{}"));
    // glow.fs itself is untouched. The new vertex shader of the same base name must count as a
    // change to the composition.
    Write(user.File("glow.vs"), "void main() { isf_vertShaderInit(); }\n");
    ASSERT_EQ(std::remove(extra.File("mine.fs").c_str()), 0);
    EXPECT_TRUE(r.Rescan());
    ids.clear();
    for (const Ref<Composition>& c : r.AllCompositions()) ids.push_back(c->Identifier());
    EXPECT_EQ(ids, (std::vector<std::string>{"/fresh", "/glow"}));
    // The old object is still held, so its address cannot have been reused and a different pointer
    // proves a new object. The old one keeps its attributes for whoever still uses it.
    EXPECT_NE(r.FindComposition("/glow"), kept.get());
    EXPECT_EQ(kept->Attributes()["description"], Value("v1"));
}

TEST(IsfRepositoryTest, AWatchedFolderRescansWhenAFileArrives) {
    testsupport::TempDir user;
    // The second folder does not exist, and starting the watch must succeed all the same.
    plat::Repository r({user.Path(), user.File("missing")});
    EXPECT_FALSE(r.RescanIfChanged());  // not watching yet
    ASSERT_GE(r.WatchFolders(), 0);
    EXPECT_FALSE(r.RescanIfChanged());
    Write(user.File("notes.txt"), "not a composition");
    EXPECT_FALSE(r.RescanIfChanged());  // a change, but the list stays
    Write(user.File("drop.fs"), Shader("{}"));
    EXPECT_TRUE(r.RescanIfChanged());
    EXPECT_NE(r.FindComposition("/drop"), nullptr);
    // The previous call has used up the change, so asking again without new activity must not
    // report it twice.
    EXPECT_FALSE(r.RescanIfChanged());
    ASSERT_EQ(std::remove(user.File("drop.fs").c_str()), 0);
    EXPECT_TRUE(r.RescanIfChanged());
    EXPECT_TRUE(r.AllCompositions().empty());
}

TEST(IsfRepositoryTest, AFolderMadeAfterTheWatchStartedIsScanned) {
    testsupport::TempDir root;
    // Two levels are missing when the watch starts, so there is no folder yet to watch directly
    // and not even its parent exists.
    const std::string later = root.File("shows/isf");
    plat::Repository r({later});
    ASSERT_GE(r.WatchFolders(), 0);
    ASSERT_EQ(::mkdir(root.File("shows").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(later.c_str(), 0755), 0);
    // The file is written before the repository gets a chance to react to the new folders. It may
    // therefore arrive without an event of its own, and has to be found by scanning the folder.
    Write(later + "/drop.fs", Shader("{}"));
    EXPECT_TRUE(r.RescanIfChanged());
    EXPECT_NE(r.FindComposition("/drop"), nullptr);
}

TEST(IsfRepositoryTest, TheIsfPathAddsFolders) {
    const char* saved = std::getenv("ORBILUME_ISF_PATH");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell a variable that was unset from one that was empty.
    std::string keep = saved ? saved : "";
    // Entries are separated by colons. The empty entry and the relative one are dropped, which
    // leaves the two absolute folders in their order.
    setenv("ORBILUME_ISF_PATH", "/a/isf::relative:/b", 1);
    std::vector<std::string> folders = plat::Repository::DefaultFolders();
    ASSERT_GE(folders.size(), 2u);
    // The folders from the variable come after the built-in ones, whose number may vary, so only
    // the last two are compared. The size check above keeps end() - 2 within the vector.
    EXPECT_EQ(std::vector<std::string>(folders.end() - 2, folders.end()),
              (std::vector<std::string>{"/a/isf", "/b"}));
    // The environment belongs to the whole process, so later tests would see the changed value if
    // it were not put back.
    if (saved)
        setenv("ORBILUME_ISF_PATH", keep.c_str(), 1);
    else
        unsetenv("ORBILUME_ISF_PATH");
}

}  // namespace
