/*
 * Keeps a Pango layout of one paragraph and answers caret, hit-test and word queries on it. The
 * constructor lays the text out once and stores its size. Queries take the Pango lock, turn a byte
 * offset into a character index, walk Pango's per-character attributes and turn the index back
 * into an offset. The private helpers rely on the caller's lock, while the public queries take it
 * themselves, so one query must not call another while holding it.
 */
#include "Platform/Graphics/TextLayout.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/PangoShared.h"

namespace plat {

namespace {

double LayoutUnits(int v) {
    return double(v) / PANGO_SCALE;
}

// Clamped because converting a double beyond int's range is undefined; half the range also leaves
// room for sums with the result.
int ToUnits(double v) {
    double u = v * PANGO_SCALE;
    if (u > INT_MAX / 2) return INT_MAX / 2;
    if (u < -(INT_MAX / 2)) return -(INT_MAX / 2);
    return int(u);
}

// The array belongs to the layout and must not be freed. Entry i describes the position before
// character i, and the last entry the end of the text, so n is at least 1.
const PangoLogAttr* Attrs(PangoLayout* layout, int& n) {
    return pango_layout_get_log_attrs_readonly(layout, &n);
}

}  // namespace

TextLayout::TextLayout(const Font& font, std::string_view text, double wrapWidth) : fText(text) {
    std::lock_guard<std::mutex> lock(pango::Lock());
    fLayout = pango_layout_new(pango::MeasuringContext());
    pango_layout_set_font_description(fLayout, font.Description());
    pango_layout_set_single_paragraph_mode(fLayout, TRUE);
    double units = wrapWidth * PANGO_SCALE;
    // Widths outside this range, zero and negative ones included, leave the layout unwrapped.
    if (units >= 1 && units < 2147483647.0) {
        pango_layout_set_width(fLayout, int(units));
        pango_layout_set_wrap(fLayout, PANGO_WRAP_WORD_CHAR);
    }
    // Pango's indices are used as offsets into fText, so the layout must hold the same bytes and
    // fText must not change afterwards.
    pango_layout_set_text(fLayout, fText.data(), int(fText.size()));
    PangoRectangle logical;
    pango_layout_get_extents(fLayout, nullptr, &logical);
    fWidth = LayoutUnits(logical.width);
    fHeight = LayoutUnits(logical.height);
    if (fHeight <= 0) fHeight = font.LineHeight();
}

TextLayout::~TextLayout() {
    // The layout uses the shared measuring context, so even releasing it needs the lock.
    std::lock_guard<std::mutex> lock(pango::Lock());
    g_object_unref(fLayout);
}

// Offsets past the end count as the end. In "né", 3 bytes long, offset 1 gives index 1 and offset
// 3 gives index 2.
size_t TextLayout::CharIndex(size_t offset) const {
    offset = std::min(offset, fText.size());
    return size_t(g_utf8_pointer_to_offset(fText.data(), fText.data() + offset));
}

// Does not clamp: charIndex must not exceed the number of characters.
size_t TextLayout::ByteOffset(size_t charIndex) const {
    return size_t(g_utf8_offset_to_pointer(fText.data(), glong(charIndex)) - fText.data());
}

Rect TextLayout::CaretRect(size_t offset) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    PangoRectangle strong;
    // Where text directions mix, Pango has two carets for an offset; this is the strong one, which
    // follows the paragraph's base direction.
    pango_layout_get_cursor_pos(fLayout, int(std::min(offset, fText.size())), &strong, nullptr);
    return {LayoutUnits(strong.x), LayoutUnits(strong.y), 0, LayoutUnits(strong.height)};
}

size_t TextLayout::OffsetAt(Point p) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    int index = 0, trailing = 0;
    // A y equal to the height would lie below the last line, so it is kept half a pixel inside.
    double y = std::clamp(p.y, 0.0, std::max(0.0, fHeight - 0.5));
    pango_layout_xy_to_index(fLayout, ToUnits(p.x), ToUnits(y), &index, &trailing);
    const char* at = fText.data() + index;
    // trailing is 0 on the leading half of a cluster, else the number of characters to its far
    // edge. For an e followed by a combining accent it is 2, so the offset lands after both.
    for (int i = 0; i < trailing && size_t(at - fText.data()) < fText.size(); ++i) at = g_utf8_next_char(at);
    size_t offset = std::min(size_t(at - fText.data()), fText.size());
    // Land on a caret stop.
    int n = 0;
    const PangoLogAttr* attrs = Attrs(fLayout, n);
    size_t ci = CharIndex(offset);
    while (ci > 0 && ci < size_t(n) && !attrs[ci].is_cursor_position) --ci;
    return ByteOffset(ci);
}

size_t TextLayout::LineStart(size_t offset) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    int line = 0, x = 0;
    // With trailing FALSE, an offset at a wrap belongs to the line that starts there. If "ab cd"
    // wraps after the blank, offset 3 is on the second line and its start is 3.
    pango_layout_index_to_line_x(fLayout, int(std::min(offset, fText.size())), FALSE, &line, &x);
    PangoLayoutLine* l = pango_layout_get_line_readonly(fLayout, line);
    return l ? size_t(l->start_index) : 0;
}

size_t TextLayout::LineEnd(size_t offset) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    int line = 0, x = 0;
    pango_layout_index_to_line_x(fLayout, int(std::min(offset, fText.size())), FALSE, &line, &x);
    PangoLayoutLine* l = pango_layout_get_line_readonly(fLayout, line);
    if (!l) return fText.size();
    // In the same "ab cd", the first line starts at 0 and is 3 bytes long, so its end is 3, then 2
    // without the blank. Offset 3 would already put the caret on the next line.
    size_t end = size_t(l->start_index) + size_t(l->length);
    // A wrapped line ends before its trailing blank, so the caret stays on the line.
    if (line + 1 < pango_layout_get_line_count(fLayout) && end > size_t(l->start_index) &&
        fText[end - 1] == ' ')
        --end;
    return std::min(end, fText.size());
}

// Steps back before testing, so an offset already on a stop moves to the one before; at 0 it
// stays.
size_t TextLayout::PreviousCaretStop(size_t offset) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    int n = 0;
    const PangoLogAttr* attrs = Attrs(fLayout, n);
    size_t ci = CharIndex(offset);
    while (ci > 0) {
        --ci;
        if (ci < size_t(n) && attrs[ci].is_cursor_position) break;
    }
    return ByteOffset(ci);
}

size_t TextLayout::NextCaretStop(size_t offset) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    int n = 0;
    const PangoLogAttr* attrs = Attrs(fLayout, n);
    size_t last = size_t(n) - 1;  // n is the character count + 1
    size_t ci = CharIndex(offset);
    // An offset at the end skips the loop and is returned as it is.
    while (ci < last) {
        ++ci;
        if (attrs[ci].is_cursor_position) break;
    }
    return ByteOffset(ci);
}

size_t TextLayout::BackspaceStop(size_t offset) const {
    // Called before the lock is taken, since it locks the same non-recursive mutex.
    size_t prev = PreviousCaretStop(offset);
    std::lock_guard<std::mutex> lock(pango::Lock());
    int n = 0;
    const PangoLogAttr* attrs = Attrs(fLayout, n);
    size_t ci = CharIndex(offset);
    // The flag sits on the position after the character to delete, and ci > 0 makes sure there is
    // one before it. For an e and a combining accent (3 bytes), offset 3 gives 1 with the flag set
    // and 0 without.
    if (ci > 0 && ci < size_t(n) && attrs[ci].backspace_deletes_character)
        return size_t(g_utf8_prev_char(fText.data() + std::min(offset, fText.size())) - fText.data());
    return prev;
}

// In "one two", offset 6 goes to 4 and offset 4 to 0, since the step comes before the test. With
// no word start before it, the result is 0.
size_t TextLayout::PreviousWordStart(size_t offset) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    int n = 0;
    const PangoLogAttr* attrs = Attrs(fLayout, n);
    size_t ci = CharIndex(offset);
    while (ci > 0) {
        --ci;
        if (attrs[ci].is_word_start) break;
    }
    return ByteOffset(ci);
}

// In "one two", offset 0 goes to 3 and offset 3 to 7. With no word end ahead, the result is the
// end of the text.
size_t TextLayout::NextWordEnd(size_t offset) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    int n = 0;
    const PangoLogAttr* attrs = Attrs(fLayout, n);
    size_t last = size_t(n) - 1;
    size_t ci = CharIndex(offset);
    while (ci < last) {
        ++ci;
        if (attrs[ci].is_word_end) break;
    }
    return ByteOffset(ci);
}

// In "one two", offset 1 gives 0 to 3, while offset 3, on the blank, gives 3 to 4.
void TextLayout::WordAt(size_t offset, size_t& start, size_t& end) const {
    std::lock_guard<std::mutex> lock(pango::Lock());
    int n = 0;
    const PangoLogAttr* attrs = Attrs(fLayout, n);
    size_t last = size_t(n) - 1;
    size_t ci = std::min(CharIndex(offset), last);
    bool inWord = false;
    // Inside a word: from its start to its end; elsewhere one caret stop.
    size_t s = ci, e = ci;
    auto wordAt = [&](size_t i) {
        // A character i is within a word when a word start lies at or before it with no end between.
        size_t j = i;
        while (true) {
            // Tested before the end, because where two words touch one position is both the end of
            // the first and the start of the second.
            if (attrs[j].is_word_start) return true;
            if (j == 0 || attrs[j].is_word_end) return false;
            --j;
        }
    };
    inWord = ci < last && wordAt(ci);
    if (inWord) {
        while (s > 0 && !attrs[s].is_word_start) --s;
        e = ci + 1;
        while (e < last && !attrs[e].is_word_end) ++e;
    } else {
        e = ci + 1;
        while (e < last && !attrs[e].is_cursor_position) ++e;
        // At the end of the text there is no character to take, so the range is empty.
        if (ci >= last) {
            s = last;
            e = last;
        }
    }
    start = ByteOffset(s);
    end = ByteOffset(std::min(e, last));
}

void TextLayout::Draw(DrawContext& ctx, Point origin, const GfxColor& colour) const {
    cairo_t* cr = ctx.Cairo();
    std::lock_guard<std::mutex> lock(pango::Lock());
    cairo_save(cr);
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_move_to(cr, origin.x, origin.y);
    // Draws the very layout the queries use, so carets and hit tests match the glyphs. The current
    // point is its top-left corner.
    pango_cairo_show_layout(cr, fLayout);
    cairo_restore(cr);
}

}  // namespace plat
