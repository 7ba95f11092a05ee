// An OSC address pattern: compile it, then match a few addresses (and the text itself), through the
// built automaton and through the stepped states; the two must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Orbilume/CSources/Osc/OscPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 10000) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    OscPattern pattern;
    OscPattern stepped(0);
    pattern.Compile(text.c_str());
    stepped.Compile(text.c_str());
    static const char* const addresses[] = {"/dmx", "/layer/1/opacity", "/a/b", "/", "/ping", "/x-y/[z]"};
    for (const char* a : addresses) {
        if (pattern.IsMatch(a) != stepped.IsMatch(a)) std::abort();
        if (pattern.Match(a) != stepped.Match(a)) std::abort();
    }
    if (pattern.IsMatch(text.c_str()) != stepped.IsMatch(text.c_str())) std::abort();
    return 0;
}
