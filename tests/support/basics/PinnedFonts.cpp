#include "tests/support/basics/PinnedFonts.h"

#include <cstdlib>
#include <string>

namespace testsupport {

bool PinFontsToDejaVu() {
    return setenv("FONTCONFIG_FILE",
                  (std::string(ORBILUME_TEST_SUPPORT_DIR) + "/basics/fonts/dejavu.conf").c_str(), 1) == 0;
}

}  // namespace testsupport

// fontconfig and Pango keep process-wide caches that are never freed; LeakSanitizer reads these
// suppressions in every test program that pins the fonts.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0."
           "so\n";
}
