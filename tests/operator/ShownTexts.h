#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/operator/ShowFixture.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {

// The texts the program drew, as it notes them with ORBILUME_TEXT_LOG set: each text's ink against
// what the clip and its box leave visible, per window (number, title) and part (content, strip).
// A text is cut when no pass showed it whole (a partial redraw clips what an earlier pass drew).
class ShownTexts {
public:
    struct Text {
        std::string window;  // the program's number of the window
        std::string title;
        std::string part;          // "content" or "strip"
        std::string ink, visible;  // "x y w h" in the window's pixels
        std::string text;
        bool whole = false;
    };

    std::string Environment() const { return "ORBILUME_TEXT_LOG=" + fDir.File("texts"); }

    std::vector<Text> Read() const { return Parsed(); }
    // How many texts the log holds now (the place to read on from).
    size_t Count() const { return Parsed().size(); }

    // The texts of the windows titled so that never showed whole.
    std::vector<Text> Cut(const std::string& title) const {
        const std::vector<Text> all = Read();
        using Key = std::tuple<std::string, std::string, std::string, std::string>;
        std::map<Key, bool> whole;
        std::map<Key, Text> seen;
        for (const Text& t : all) {
            if (t.title != title) continue;
            const Key k{t.window, t.part, t.ink, t.text};
            whole[k] = whole[k] || t.whole;
            seen.emplace(k, t);
        }
        std::vector<Text> cut;
        for (const auto& [k, w] : whole)
            if (!w) cut.push_back(seen.at(k));
        return cut;
    }

    // Whether a window so titled drew a menu strip.
    bool DrewStrip(const std::string& title) const {
        for (const Text& t : Read())
            if (t.title == title && t.part == "strip") return true;
        return false;
    }

    static std::string Describe(const std::vector<Text>& texts) {
        std::string out;
        for (const Text& t : texts)
            out += "\"" + t.text + "\" (" + t.part + ": ink " + t.ink + ", visible " + t.visible + ")\n";
        return out;
    }

private:
    // The program only appends to the log, a line a write: each read parses the lines added since
    // the last one.
    const std::vector<Text>& Parsed() const {
        std::ifstream file(fDir.File("texts"), std::ios::binary | std::ios::ate);
        if (size_t(std::max<std::streamoff>(file.tellg(), 0)) < fParsed) {
            // A shorter log is another one (removed, made again): read it from its start.
            fParsed = 0;
            fTexts.clear();
        }
        file.seekg(std::streamoff(fParsed));
        std::string added((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        added.resize(added.rfind('\n') + 1);  // none when no line is whole (npos + 1 is 0)
        fParsed += added.size();
        std::istringstream in(added);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            size_t from = 0;
            for (size_t tab; f.size() < 6 && (tab = line.find('\t', from)) != std::string::npos;
                 from = tab + 1)
                f.push_back(line.substr(from, tab - from));
            if (f.size() < 6) continue;
            fTexts.push_back({f[1], f[2], f[3], f[4], f[5], line.substr(from), f[0] == "whole"});
        }
        return fTexts;
    }

    testsupport::TempDir fDir;
    mutable size_t fParsed = 0;  // bytes of the log parsed into fTexts
    mutable std::vector<Text> fTexts;
};

// A show whose program notes the texts it draws into texts.
class ShownTextsFixture : public ShowFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.environment.push_back(texts.Environment());
        return options;
    }
    // A click on View Preferences' "User font:" row, in its slot beyond the label (it opens the
    // Fonts panel). False when the row never showed.
    bool ClickUserFontRow(const WindowInfo& prefs) {
        int x = -1, y = -1;
        if (!session->WaitUntil(
                [&] {
                    for (const ShownTexts::Text& t : texts.Read())
                        if (t.title == prefs.title && t.text == "User font:") {
                            int ix = 0, iy = 0, iw = 0, ih = 0;
                            std::sscanf(t.ink.c_str(), "%d %d %d %d", &ix, &iy, &iw, &ih);
                            x = ix + iw + 110;
                            y = iy + ih / 2;
                        }
                    return x >= 0;
                },
                30))
            return false;
        session->Settle(0.5);
        session->Click(prefs.x + x, prefs.y + y);
        return true;
    }
    // From the focused console: View Preferences opened by its key, then the Fonts panel by a click on
    // its "User font:" row. Fails the case when a step is not taken; `prefs` is the dialog.
    WindowInfo OpenFontsPanelFromViewPreferences(WindowInfo& prefs) {
        FocusConsole();
        prefs = OpenViewPreferences();
        EXPECT_NE(prefs.id, 0u) << "Ctrl+, opened no focused View Preferences";
        if (!prefs.id) return {};
        if (!ClickUserFontRow(prefs)) {
            ADD_FAILURE() << "no User font row";
            return {};
        }
        const WindowInfo fonts =
            session->WaitForWindow([](const WindowInfo& w) { return w.title == "Fonts"; }, 30);
        EXPECT_NE(fonts.id, 0u) << "no Fonts panel";
        return fonts;
    }
    ShownTexts texts;
};

}  // namespace operatortest
