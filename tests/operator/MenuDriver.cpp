#include "tests/operator/MenuDriver.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace operatortest {

namespace {

// The highlight of a pop-up row: a strong blue.
bool IsHighlight(uint32_t p) {
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    return b > 170 && r < 100 && g > 70 && g < 150;
}

}  // namespace

WindowInfo MenuDriver::TopPopUp() {
    std::vector<WindowInfo> popups = fSession.PopUps();
    return popups.empty() ? WindowInfo() : popups.back();
}

WindowInfo MenuDriver::OpenTitle(int title) {
    CloseAll();
    fSession.Key("F10");
    WindowInfo popup;
    // A loaded machine runs the sanitizer build slowly (a show's first drawing can take over a
    // minute at a load of 50): hang guards, left as soon as it shows.
    fSession.WaitUntil([&] { return (popup = TopPopUp()).id != 0; }, 90);
    for (int i = 0; i < title && popup.id; ++i) {
        const ::Window before = popup.id;
        fSession.Key("Right");
        fSession.WaitUntil([&] { return (popup = TopPopUp()).id != 0 && popup.id != before; }, 60);
    }
    // Drawn once its first row is lit (a menu without one shows no highlight).
    fSession.WaitUntil([&] { return popup.id == 0 || Highlight(popup).height > 0; }, 2);
    return popup;
}

MenuDriver::Row MenuDriver::Highlight(const WindowInfo& popup) {
    Row row;
    // The column 3 pixels in from the pop-up's left edge.
    const Shot shot = fSession.Capture(popup.x + 3, popup.y, 1, popup.height);
    for (int y = 0; y < shot.Height(); ++y) {
        if (!IsHighlight(shot.Pixel(0, y))) continue;
        if (row.height == 0) row.top = y;
        row.height = y - row.top + 1;
    }
    return row;
}

bool MenuDriver::HighlightOpensSubmenu(const WindowInfo& popup) {
    const Row row = Highlight(popup);
    if (row.height == 0 || popup.width < 20) return false;
    // The triangle's left edge is 14 pixels in from the pop-up's right edge, its tip 6 further right:
    // full at its left column over the row's middle, still there 3 columns on at the middle itself.
    const Shot shot = fSession.Capture(popup.x + popup.width - 16, popup.y + row.top, 8, row.height);
    const auto white = [&](int x, int y) {
        const uint32_t p = shot.Pixel(x, y);
        return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
    };
    const int cy = row.height / 2;
    for (int y = cy - 2; y <= cy + 1; ++y)
        if (!white(2, y)) return false;
    return white(5, cy - 1) && white(5, cy);
}

std::vector<MenuDriver::Row> MenuDriver::SelectableRows(const WindowInfo& popup) {
    std::vector<Row> seen;
    // A loaded program may draw the pop-up before its lit first row (right after a chosen composition was
    // added, under a loaded suite, over 10 s): it is read once the program has handled the keys that
    // opened it; the lit row of a pop-up just mapped may come one pass later. One with nothing to choose
    // shows none.
    Row first;
    fSession.Drain(25);
    fSession.WaitUntil([&] { return (first = Highlight(popup)).height > 0; }, 1);
    if (first.height == 0) return {};
    seen.push_back(first);
    for (int guard = 0; guard < 100; ++guard) {
        fSession.Key("Down");
        Row next;
        const int last = seen.back().top;
        // A loaded machine may take long to draw the next row: read once the key is handled and drawn
        // (a little later when an answer did not come); no change then means one row.
        const auto moved = [&] { return (next = Highlight(popup)).height > 0 && next.top != last; };
        const bool drained = fSession.Drain(20);
        if (!fSession.WaitUntil(moved, drained ? 0.5 : 4.5)) {
            if (next.height == 0) return {};
            return {seen.back()};
        }
        seen.push_back(next);
        // Round once the last two rows came in that order before: the rows from there on.
        const size_t n = seen.size();
        for (size_t i = 0; n >= 3 && i + 2 < n; ++i) {
            if (seen[i].top != seen[n - 2].top || seen[i + 1].top != seen[n - 1].top) continue;
            std::vector<Row> rows(seen.begin() + long(i), seen.end() - 2);
            std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.top < y.top; });
            return rows;
        }
    }
    return {};
}

bool MenuDriver::MoveTo(const WindowInfo& popup, const Row& row) {
    // Rows passed, and how often. A loaded program may lag behind the keys and overshoot the row; a
    // row passed a third time means two rounds went by without it: it can't be chosen now.
    std::map<int, int> passed;
    for (int guard = 0; guard < 80; ++guard) {
        const Row now = Rested(popup);
        if (now.height > 0 && now.top == row.top) return true;
        if (guard > 0 && now.height > 0 && ++passed[now.top] > 2) return false;
        // First as many presses as rows could lie between (rows are at least 20 high; disabled
        // ones are passed over, so this may overshoot), then one at a time.
        const int rows = now.height > 0 && guard == 0 ? std::max(1, std::abs(row.top - now.top) / 20) : 1;
        std::string keys;
        for (int i = 0; i < rows; ++i) keys += now.height > 0 && now.top > row.top ? "Up " : "Down ";
        fSession.Key(keys);
    }
    return false;
}

MenuDriver::Row MenuDriver::Rested(const WindowInfo& popup) {
    // The keys sent so far handled and drawn, then read until two reads a drain apart agree: a program
    // still on its way through a burst shows a row it passes.
    fSession.Drain();
    Row now = Highlight(popup);
    for (int i = 0; i < 5; ++i) {
        fSession.Drain();
        const Row again = Highlight(popup);
        if (again.top == now.top && again.height == now.height) break;
        now = again;
    }
    return now;
}

MenuDriver::Where MenuDriver::PopUpAt(int title, const std::vector<Step>& path, size_t level) {
    Where where = {title};
    for (size_t i = 0; i < level; ++i) where.push_back(path[i].top);
    return where;
}

int MenuDriver::Downs(const Where& where, const Step& step) const {
    const auto read = fRowsRead.find(where);
    if (read == fRowsRead.end()) return step.downs;
    for (size_t i = 0; i < read->second.size(); ++i)
        if (read->second[i].top == step.top) return int(i);
    return step.downs;
}

MenuDriver::Reached MenuDriver::Reach(int title, const std::vector<Step>& path) {
    Reached out;
    if (path.empty()) return out;
    std::string keys = "F10";
    for (int i = 0; i < title; ++i) keys += " Right";
    for (size_t level = 0; level < path.size(); ++level) {
        if (level > 0) keys += " Right";
        for (int i = Downs(PopUpAt(title, path, level), path[level]); i > 0; --i) keys += " Down";
    }
    fSession.Key(keys);
    // The path as it shows: one pop-up a level, each with the path's row highlighted.
    WindowInfo deepest;
    const auto onPath = [&] {
        const std::vector<WindowInfo> popups = fSession.PopUps();
        if (popups.size() != path.size()) return false;
        for (size_t level = 0; level < path.size(); ++level) {
            const Row now = Highlight(popups[level]);
            if (now.height == 0 || now.top != path[level].top) return false;
        }
        deepest = popups.back();
        return true;
    };
    // Read once the burst is handled; a submenu just mapped may draw its lit row one pass later.
    fSession.Drain();
    if (fSession.WaitUntil(onPath, 1)) {
        out.popup = deepest;
        return out;
    }
    // Earlier choices changed which rows can be chosen: row by row, each checked, each pop-up's rows
    // read on the way for the bursts to come.
    WindowInfo popup = OpenTitle(title);
    for (size_t level = 0; level < path.size() && popup.id; ++level) {
        std::vector<Row> rows = SelectableRows(popup);
        if (!rows.empty()) fRowsRead[PopUpAt(title, path, level)] = std::move(rows);
        if (!MoveTo(popup, {path[level].top, 20})) {
            CloseAll();
            return out;
        }
        if (level + 1 == path.size()) break;
        popup = OpenSubmenu(popup);
        if (!popup.id) {
            out.noSubmenu = true;
            CloseAll();
            return out;
        }
    }
    out.popup = popup;
    return out;
}

WindowInfo MenuDriver::OpenSubmenu(const WindowInfo& parent) {
    std::vector<::Window> before;
    for (const WindowInfo& p : fSession.PopUps()) before.push_back(p.id);
    fSession.Key("Right");
    WindowInfo sub;
    bool gone = false;
    fSession.WaitUntil(
        [&] {
            sub = {};
            const std::vector<WindowInfo> now = fSession.PopUps();
            // Every pop-up shown before is still up (Right on an item closes them all for the next
            // title), and one more came on top of them.
            size_t kept = 0;
            for (const WindowInfo& p : now)
                if (std::find(before.begin(), before.end(), p.id) != before.end()) ++kept;
            const bool parentUp =
                std::any_of(now.begin(), now.end(), [&](const WindowInfo& p) { return p.id == parent.id; });
            if (!parentUp) return gone = true;
            if (kept != before.size() || now.size() != before.size() + 1) return false;
            sub = now.back();
            return Highlight(sub).height > 0;
        },
        60);  // a hang guard, left as soon as the submenu shows
    return !gone && sub.id && Highlight(sub).height > 0 ? sub : WindowInfo();
}

void MenuDriver::Drain() {
    OpenTitle(0);
    CloseAll();
    fSession.WaitUntil([&] { return fSession.PopUps().empty(); }, 30);  // a hang guard
}

void MenuDriver::CloseAll() {
    for (int guard = 0; guard < 4 && !fSession.PopUps().empty(); ++guard) {
        fSession.Key("Escape");
        fSession.WaitUntil([&] { return fSession.PopUps().empty(); }, 1);
    }
}

}  // namespace operatortest
