/*
 * Stores composition messages in arrival order, in one list shared by the tests.
 */
#include "tests/Platform/Composer/IsfRenderFixture.h"

namespace composertest {

std::vector<std::string> gMessages;

void CollectIsfMessage(const std::string& message) {
    gMessages.push_back(message);
}

}  // namespace composertest
