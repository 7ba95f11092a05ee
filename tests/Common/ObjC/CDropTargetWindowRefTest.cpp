/*
 * Checks that a pane's native window accepts drops for as long as a CDropTargetWindowRef to it
 * exists. References to one window share a single entry in LDropTargetList, and its use count
 * rises and falls with them. The window's registered drag types appear and vanish together with
 * that entry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/CDropTargetWindowRef.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Lib3/LSources/Mac/LDrop.h"
#include "Platform/AppKit/Window.h"
#include "tests/support/loops/MainLoopFixture.h"

namespace {

class CDropTargetWindowRefTest : public MainLoopFixture {};

TEST_F(CDropTargetWindowRefTest, ThePanesWindowIsADropTargetWhileAReferenceLives) {
    LFrame frame(&root, nullptr, LFrameSpec(LFrameSpec::kDocument, CMacWindowKindH(new CMacWinKind(6))));
    auto* pane = new LPane(&frame, &frame);
    plat::Window* native = frame.Window()->NativeWindow();
    ASSERT_NE(native, nullptr);
    // The references are given the pane, but the list is searched by this native window.
    ASSERT_EQ(pane->GetWindow(), native);

    auto first = std::make_unique<CDropTargetWindowRef>(pane);
    auto second = std::make_unique<CDropTargetWindowRef>(pane);
    EXPECT_EQ(first->Window(), native);
    EXPECT_TRUE(first->Type().IsEmpty());
    ASSERT_NE(LDropTargetList::Find(native), nullptr);
    EXPECT_EQ(LDropTargetList::Find(native)->UseCount(), 2u);
    EXPECT_EQ(native->RegisteredDraggedTypes(), (std::vector<std::string>{"public.data"}));
    first.reset();
    // One reference is left, so the entry must survive; the next reset removes it along with the
    // registered types.
    EXPECT_EQ(LDropTargetList::Find(native)->UseCount(), 1u);
    second.reset();
    EXPECT_EQ(LDropTargetList::Find(native), nullptr);
    EXPECT_TRUE(native->RegisteredDraggedTypes().empty());
}

TEST_F(CDropTargetWindowRefTest, APaneWithoutWindowRegistersNothing) {
    LPane pane(&root, nullptr);
    CDropTargetWindowRef ref(&pane);
    // Without a window there is nothing to register, and the reference stays empty, as it does for
    // a null pane.
    EXPECT_EQ(ref.Window(), nullptr);
    EXPECT_FALSE(LDropTargetList::AnyActive());
    CDropTargetWindowRef none(nullptr);
    EXPECT_EQ(none.Window(), nullptr);
}

}  // namespace
