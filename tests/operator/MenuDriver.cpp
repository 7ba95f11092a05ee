#include "tests/operator/MenuDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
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
    // A loaded machine runs the sanitizer build slowly: generous bounds, left as soon as it shows.
    fSession.WaitUntil([&] { return (popup = TopPopUp()).id != 0; }, 15);
    for (int i = 0; i < title && popup.id; ++i) {
        const ::Window before = popup.id;
        fSession.Key("Right");
        fSession.WaitUntil([&] { return (popup = TopPopUp()).id != 0 && popup.id != before; }, 15);
    }
    // Drawn once its first row is lit (a menu without one shows no highlight).
    fSession.WaitUntil([&] { return popup.id == 0 || Highlight(popup).height > 0; }, 2);
    return popup;
}

MenuDriver::Row MenuDriver::Highlight(const WindowInfo& popup) {
    Row row;
    const Shot shot = fSession.Capture(popup.x, popup.y, 6, popup.height);
    for (int y = 0; y < shot.Height(); ++y) {
        if (!IsHighlight(shot.Pixel(3, y))) continue;
        if (row.height == 0) row.top = y;
        row.height = y - row.top + 1;
    }
    return row;
}

std::vector<MenuDriver::Row> MenuDriver::SelectableRows(const WindowInfo& popup) {
    std::vector<Row> rows;
    Row first = Highlight(popup);
    if (first.height == 0) return rows;
    rows.push_back(first);
    for (int guard = 0; guard < 80; ++guard) {
        fSession.Key("Down");
        Row next;
        const int last = rows.back().top;
        fSession.WaitUntil([&] { return (next = Highlight(popup)).height > 0 && next.top != last; }, 1.5);
        if (next.height == 0 || next.top == first.top) break;
        rows.push_back(next);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.top < b.top; });
    return rows;
}

bool MenuDriver::MoveTo(const WindowInfo& popup, const Row& row) {
    std::vector<int> seen;
    for (int guard = 0; guard < 80; ++guard) {
        const Row now = Highlight(popup);
        if (now.height > 0 && now.top == row.top) return true;
        // Back at a row already passed one step at a time (the first jump may wrap round): it can't
        // be chosen now.
        if (guard > 0 && now.height > 0) {
            if (std::find(seen.begin(), seen.end(), now.top) != seen.end()) return false;
            seen.push_back(now.top);
        }
        // First as many presses as rows could lie between (rows are at least 20 high; disabled
        // ones are passed over, so this may overshoot), then one at a time.
        const int rows = now.height > 0 && guard == 0 ? std::max(1, std::abs(row.top - now.top) / 20) : 1;
        std::string keys;
        for (int i = 0; i < rows; ++i) keys += now.height > 0 && now.top > row.top ? "Up " : "Down ";
        fSession.Key(keys);
        fSession.WaitUntil([&] { return Highlight(popup).top != now.top; }, 1.5);
        // Read where all the presses ended, not a row passed on the way.
        int last = -1;
        fSession.WaitUntil(
            [&] {
                const int top = Highlight(popup).top;
                const bool still = top == last;
                last = top;
                if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return still;
            },
            1.5);
    }
    return false;
}

WindowInfo MenuDriver::Reach(int title, const std::vector<int>& downs, int top) {
    std::string keys = "F10";
    for (int i = 0; i < title; ++i) keys += " Right";
    for (size_t level = 0; level < downs.size(); ++level) {
        if (level > 0) keys += " Right";
        for (int i = 0; i < downs[level]; ++i) keys += " Down";
    }
    fSession.Key(keys);
    WindowInfo popup;
    fSession.WaitUntil(
        [&] {
            const std::vector<WindowInfo> popups = fSession.PopUps();
            popup = popups.empty() ? WindowInfo() : popups.back();
            if (popups.size() != downs.size()) return false;
            const Row now = Highlight(popup);
            return now.height > 0 && now.top == top;
        },
        3);
    return popup;
}

WindowInfo MenuDriver::OpenSubmenu(const WindowInfo& parent) {
    fSession.Key("Right");
    WindowInfo sub;
    fSession.WaitUntil(
        [&] {
            for (const WindowInfo& p : fSession.PopUps())
                if (p.id != parent.id && p.x > parent.x) sub = p;
            return sub.id != 0 && Highlight(sub).height > 0;
        },
        10);
    return sub;
}

void MenuDriver::CloseAll() {
    for (int guard = 0; guard < 4 && !fSession.PopUps().empty(); ++guard) {
        fSession.Key("Escape");
        fSession.WaitUntil([&] { return fSession.PopUps().empty(); }, 1);
    }
}

}  // namespace operatortest
