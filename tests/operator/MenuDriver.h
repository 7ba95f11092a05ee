#pragma once

#include <map>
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
    // Opens the key window's first menu from the keyboard and closes it again. Keys are taken in
    // order, so after this every key sent before has been taken: an F10 still queued behind an
    // item's work would otherwise open its menu late, and that menu would take the next key.
    void Drain();
    // The highlighted row of a pop-up, height 0 when none.
    Row Highlight(const WindowInfo& popup);
    // Whether the highlighted row shows a submenu's arrow (a white triangle at the row's right end,
    // where an item would show its key).
    bool HighlightOpensSubmenu(const WindowInfo& popup);
    // Walks the pop-up with Down once round: its rows that can be chosen, top to bottom. The round
    // ends when the rows come again in the same order, so a first read of pixels left over from an
    // earlier pop-up does not end it early.
    std::vector<Row> SelectableRows(const WindowInfo& popup);
    // Down (or Up) until the row is highlighted; false when it never is.
    bool MoveTo(const WindowInfo& popup, const Row& row);
    // Right on a highlighted submenu opener: the submenu's pop-up, id 0 when none opened. Only a
    // new pop-up beside the parent, with the parent still up, counts: Right on an item moves to the
    // next title instead, and that menu is no child.
    WindowInfo OpenSubmenu(const WindowInfo& parent);

    // One level of a path through the menus: the row's top in its pop-up, and how many Downs from the
    // first row that can be chosen reach it (a guess: earlier choices may enable or disable rows).
    struct Step {
        int downs = 0, top = 0;
    };
    struct Reached {
        WindowInfo popup;        // the deepest pop-up, its row highlighted; id 0 when not reached
        bool noSubmenu = false;  // an opener on the way opened no submenu
    };
    // Reaches the path's last row: first one burst of keys, nothing waited for between them (F10,
    // Right to the title, Down per level, Right into each submenu); when the pop-ups that show are
    // not that path with those rows highlighted, row by row from the title. The row by row way reads
    // each pop-up's rows on the way, and later bursts count their Downs by them (earlier choices may
    // have enabled or disabled rows the steps' Downs counted).
    Reached Reach(int title, const std::vector<Step>& path);
    // Escape until no pop-up shows.
    void CloseAll();
    // The pop-up frontmost on the screen (the last mapped), id 0 when none.
    WindowInfo TopPopUp();

private:
    // The highlighted row once the program has handled the keys sent so far and stays there.
    Row Rested(const WindowInfo& popup);
    // A pop-up on a path: the title, then the tops of the rows that open it, level by level.
    using Where = std::vector<int>;
    static Where PopUpAt(int title, const std::vector<Step>& path, size_t level);
    // The Downs from the first row that reach the step's row in the pop-up at where.
    int Downs(const Where& where, const Step& step) const;

    OperatorSession& fSession;
    std::map<Where, std::vector<Row>> fRowsRead;  // the rows of pop-ups the row by row way read
};

}  // namespace operatortest
