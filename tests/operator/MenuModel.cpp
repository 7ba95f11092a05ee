/*
 * Turns the menu resource files into plain data that can be compared with what shows on the
 * screen. Lines reads a file and drops its "%%" lines, Words splits a line into fields, and
 * LoadMenu builds a model from them, one item per row in file order. That order matters, since
 * RowTop adds up the heights of the rows before an index.
 */
#include "tests/operator/MenuModel.h"

#include <fstream>

namespace operatortest {

namespace {

// A file that can't be opened gives no lines, the same as an empty one. Blank lines are kept, so
// callers skip them.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("%%", 0) == 0) continue;
        out.push_back(line);
    }
    return out;
}

// Words separated by spaces; "quoted words" keep theirs ("" is an empty word).
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') w += line[i++];
            // Steps over the closing quote; when it is missing, i ends one past the size, which
            // both loop conditions still stop on.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ') w += line[i++];
        }
        words.push_back(w);
    }
    return words;
}

}  // namespace

// For an item, a separator and an item, RowTop(2) is 1 + 20 + 7 = 28. An index past the end gives
// the bottom of the last row.
int MenuModel::RowTop(size_t index) const {
    int y = 1;
    for (size_t i = 0; i < index && i < items.size(); ++i) y += items[i].separator ? 7 : 20;
    return y;
}

// Empty fields are passed over, so an empty name doesn't match a separator; the first match wins.
int MenuModel::Find(const std::string& commandOrSubmenu) const {
    for (size_t i = 0; i < items.size(); ++i)
        if ((!items[i].command.empty() && items[i].command == commandOrSubmenu) ||
            (!items[i].submenu.empty() && items[i].submenu == commandOrSubmenu))
            return int(i);
    return -1;
}

MenuModel LoadMenu(const std::string& name) {
    MenuModel model;
    const std::vector<std::string> lines =
        Lines(std::string(ORBILUME_SOURCE_DIR) + "/Resources/Menus/" + name + ".tmnu");
    if (lines.empty()) return model;
    const std::vector<std::string> head = Words(lines[0]);
    model.name = head.empty() ? name : head[0];
    model.title = head.size() > 1 ? head[1] : "";
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        MenuItemModel item;
        if (lines[i] == "-") {
            item.separator = true;
        } else {
            const std::vector<std::string> w = Words(lines[i]);
            // Fields go by position, so a row without a command needs "" there to keep its text
            // second.
            if (w.size() > 0) item.command = w[0];
            if (w.size() > 1) item.text = w[1];
            if (w.size() > 2) item.key = w[2];
            if (w.size() > 3) item.submenu = w[3];
        }
        model.items.push_back(item);
    }
    return model;
}

std::vector<std::string> LoadBar(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& line :
         Lines(std::string(ORBILUME_SOURCE_DIR) + "/Resources/Menus/" + name + ".tmnb"))
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace operatortest
