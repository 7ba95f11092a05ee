// The panel's stored password as read from the preferences: any text up to the first NUL, then a
// candidate password. A stored value may be damaged or hostile; checking it must stay as cheap as
// checking one the panel stored (no large memory, no long run), and only a real hash matches.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Orbilume/CSources/Http/FormPassword.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const size_t split = std::find(text, text + size, '\0') - text;
    const std::string stored(text, split);
    const std::string candidate =
        split < size ? std::string(text + split + 1, size - split - 1) : std::string();
    const FormPassword::Result r = FormPassword::Verify(stored, candidate);
    if (!FormPassword::IsSet(stored) && r != FormPassword::kNoPassword) std::abort();
    if (FormPassword::IsSet(stored) && r == FormPassword::kNoPassword) std::abort();
    return 0;
}
