// Saving a show through the save panel as a person does: a name typed without the type's extension
// is written with it, so a file manager knows the file as a show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operator/ShowFixture.h"

namespace operatortest {
namespace {

class OperatorSaveAsTest : public ShowFixture {};

TEST_F(OperatorSaveAsTest, AShowSavedUnderANameWithoutExtensionGetsTheShowExtension) {
    FocusConsole();
    EXPECT_EQ(SaveAsTyped("first"), std::vector<std::string>{"first.obm"});
}

}  // namespace
}  // namespace operatortest
