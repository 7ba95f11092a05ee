// ISF shaders from outside: the JSON header reader, the composition made from it (ports and
// protocols, no GL), the generated GLSL, and the size expressions of passes. An input whose first
// byte is odd is a size expression on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Composer/Composition.h"
#include "Platform/Composer/IsfExpression.h"
#include "Platform/Composer/IsfHeader.h"
#include "Platform/Composer/IsfShaderSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const plat::IsfExpression::Variables vars{{"WIDTH", 640}, {"HEIGHT", 480}, {"amount", 0.5}};
    double v = 0;
    std::string error;
    if (data[0] & 1) {
        if (plat::IsfExpression::Evaluate(text, vars, v, error) && !(v == v)) std::abort();
        return 0;
    }
    plat::IsfHeader header;
    if (!plat::IsfHeader::Parse(text, header, error)) {
        if (error.empty()) std::abort();
        // The composition reader refuses what the header reader refuses.
        if (plat::Composition::CreateFromIsf(text, {}, "fuzz.fs")) std::abort();
        return 0;
    }
    if (header.passes.empty()) std::abort();
    for (const plat::IsfPass& p : header.passes) {
        (void)plat::IsfExpression::Evaluate(p.width, vars, v, error);
        (void)plat::IsfExpression::Evaluate(p.height, vars, v, error);
    }
    plat::IsfShaderSource source = plat::IsfShaderSource::Build(header, std::string());
    if (source.fragment.compare(0, 8, "#version") != 0) std::abort();
    if (plat::Ref<plat::Composition> c = plat::Composition::CreateFromIsf(text, {}, "fuzz.fs")) {
        for (const std::string& key : c->InputKeys())
            if (!c->PortAttributes(key)) std::abort();
    }
    return 0;
}
