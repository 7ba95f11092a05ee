#pragma once

#include <vector>

#include "tests/operator/OperatorSession.h"

namespace operatortest {

// Menus driven from the keyboard as a person can (F10 opens the front window's first menu; Left and
// Right move between titles and into submenus, Up and Down between the items that can be chosen,
// Return chooses, Escape closes) and read back by their pixels: the highlighted row shows which
// item the keys reached, and only items that can be chosen are ever highlighted.
class MenuDriver {
public:
    explicit MenuDriver(OperatorSession& session) : fSession(session) {}

    // A row of an open pop-up that can be chosen: its top and height in the pop-up.
    struct Row {
        int top = 0, height = 0;
    };

    // Opens the menu of the title-th title of the key window's strip; the pop-up, id 0 when none.
    WindowInfo OpenTitle(int title);
    // The highlighted row of a pop-up, height 0 when none.
    Row Highlight(const WindowInfo& popup);
    // Walks the pop-up with Down once round: its rows that can be chosen, top to bottom; the
    // highlight ends where it started.
    std::vector<Row> SelectableRows(const WindowInfo& popup);
    // Down (or Up) until the row is highlighted; false when it never is.
    bool MoveTo(const WindowInfo& popup, const Row& row);
    // Right on a highlighted submenu opener: the submenu's pop-up, id 0 when none opened.
    WindowInfo OpenSubmenu(const WindowInfo& parent);
    // Reaches a row in one burst of keys, nothing waited for between them: F10, Right to the title,
    // Down downs[0] times; with a second count, Right into the submenu there and Down downs[1]
    // times. Waits until the deepest pop-up's highlight is at top; that pop-up, else the frontmost
    // one (id 0 when none showed); the caller checks the highlight.
    WindowInfo Reach(int title, const std::vector<int>& downs, int top);
    // Escape until no pop-up shows.
    void CloseAll();
    // The pop-up frontmost on the screen (the last mapped), id 0 when none.
    WindowInfo TopPopUp();

private:
    OperatorSession& fSession;
};

}  // namespace operatortest
