#pragma once

#include <string>
#include <vector>

namespace operatortest {

// The menus as the program's resource sources give them (Resources/Menus): what an operator
// reads in a menu, so that a case can name an item by its command and find its row.
struct MenuItemModel {
    std::string command;  // empty for a separator or a submenu opener without one
    std::string text;
    std::string key;
    std::string submenu;  // the name of the menu it opens, empty when none
    bool separator = false;
};

struct MenuModel {
    std::string name, title;
    std::vector<MenuItemModel> items;

    // The row's top in the pop-up (rows of 20, separators of 7, after a 1 pixel border).
    int RowTop(size_t index) const;
    // The index of the item with the command (or, for an opener, the submenu's name); -1 when none.
    int Find(const std::string& commandOrSubmenu) const;
};

// Reads Resources/Menus/<name>.tmnu of the source tree; an empty model when it can't.
MenuModel LoadMenu(const std::string& name);
// The menu names of a bar (Resources/Menus/<name>.tmnb).
std::vector<std::string> LoadBar(const std::string& name);

}  // namespace operatortest
