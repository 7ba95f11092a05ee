/*
 * Measures and draws UTF-8 text through Pango and Cairo, and holds the font map, font options and
 * measuring context that text code shares. A call first makes its input valid UTF-8, then takes
 * the one Pango lock, builds a layout for this call and releases it. Measuring uses the shared
 * context, while drawing makes a context for its cairo_t with the same options, so that sizes
 * agree. The lock is not recursive: code already holding it must not call the measuring or drawing
 * functions.
 */
#include "Platform/Graphics/Text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/PangoShared.h"
#include "Platform/Graphics/TextShownLog.h"

namespace plat {

namespace pango {

namespace {
// Made once and kept for the life of the process. With hinted metrics, advances would snap to
// whole pixels and widths would no longer scale evenly.
cairo_font_options_t* Options() {
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
}

// Applied to the measuring and the drawing contexts alike; a setting changed for one only would
// make drawn text miss its measured size. Unrounded glyph positions keep fractional advances.
void Configure(PangoContext* ctx) {
    pango_cairo_context_set_font_options(ctx, Options());
    pango_context_set_round_glyph_positions(ctx, FALSE);
}
}  // namespace

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

// A map of its own, not Pango's default one, so setting the resolution does not affect other users
// of the default.
PangoFontMap* FontMap() {
    static PangoFontMap* map = [] {
        PangoFontMap* m = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m), 72.0);
        return m;
    }();
    return map;
}

PangoContext* MeasuringContext() {
    static PangoContext* ctx = [] {
        PangoContext* c = pango_font_map_create_context(FontMap());
        Configure(c);
        return c;
    }();
    return ctx;
}

PangoContext* CreateDrawingContext(cairo_t* cr) {
    PangoContext* c = pango_font_map_create_context(FontMap());
    Configure(c);
    // Takes over cr's current transformation and its surface's font options; the options set by
    // Configure win over the surface's.
    pango_cairo_update_context(cr, c);
    return c;
}

}  // namespace pango

void WarmUpText(std::vector<WarmFont> fonts) {
    // Destroying a std::thread that is still joinable ends the process, so the destructor joins it
    // first.
    struct Warmer {
        std::thread thread;
        ~Warmer() {
            if (thread.joinable()) thread.join();
        }
    };
    (void)pango::Lock();  // made before the warmer, so it outlives the warmer's join at exit
    static Warmer warmer{std::thread([fonts = std::move(fonts)] {
        {
            // Loading one font brings in the font configuration and list. The block ends before
            // the loop because TextWidth takes the same lock, and would deadlock if it were still
            // held.
            std::lock_guard<std::mutex> lock(pango::Lock());
            PangoFontDescription* desc = pango_font_description_from_string("Sans 12");
            if (PangoFont* font = pango_font_map_load_font(pango::FontMap(), pango::MeasuringContext(), desc))
                g_object_unref(font);
            pango_font_description_free(desc);
        }
        // Each takes the lock on its own, so text measured meanwhile waits for one font at most.
        // Measuring a line shapes it, which readies the font's shaper too.
        for (const WarmFont& f : fonts) {
            const Ref<Font> font =
                f.fixedPitch ? Font::CreateUserFixedPitch(f.size) : Font::CreateSystem(f.size);
            (void)TextWidth(*font, "Ag", 2);
        }
    })};
}

namespace {

// Pango wants valid UTF-8; invalid bytes become replacement characters.
std::string Valid(const char* text, size_t length) {
    if (!text) return std::string();
    // Given a length, g_utf8_validate also refuses a NUL byte inside the text, so such text is
    // repaired too and the result can be read as a C string below.
    if (g_utf8_validate(text, static_cast<gssize>(length), nullptr)) return std::string(text, length);
    gchar* fixed = g_utf8_make_valid(text, static_cast<gssize>(length));
    std::string s(fixed);
    g_free(fixed);
    return s;
}

// Call with the lock held; the caller unrefs the layout.
PangoLayout* MakeLayout(PangoContext* ctx, const Font& font, const std::string& text) {
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_font_description(layout, font.Description());
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

// A wrap width in Pango units; -1 (no wrapping) for widths Pango cannot hold.
int WrapWidth(double width) {
    double units = width * PANGO_SCALE;
    // Written as a negation so that NaN fails as well. A width of 100 gives 102400 units, at 1024
    // units to a pixel.
    if (!(units >= 1) || units >= 2147483647.0) return -1;
    return static_cast<int>(units);
}

double Units(int v) {
    return static_cast<double>(v) / PANGO_SCALE;
}

}  // namespace

// Widths are remembered in the font itself, keyed by the repaired text. That map is guarded by the
// Pango lock, so the lookup as well as the insertion must stay below the lock. Empty text returns
// 0 without waiting for it.
double TextWidth(const Font& font, const char* text, size_t length) {
    std::string s = Valid(text, length);
    if (s.empty()) return 0;
    std::lock_guard<std::mutex> lock(pango::Lock());
    if (const auto kept = font.fWidths.find(s); kept != font.fWidths.end()) return kept->second;
    PangoLayout* layout = MakeLayout(pango::MeasuringContext(), font, s);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    const double width = Units(logical.width);
    // Bounded: labels and menu items are kept, long texts not; a font that measured many starts again.
    constexpr size_t kMaxWidths = 512, kMaxKept = 256;
    if (s.size() > kMaxKept) return width;
    // Drops all kept widths at once when 512 are held, which needs no record of which were used
    // last.
    if (font.fWidths.size() >= kMaxWidths) font.fWidths.clear();
    font.fWidths.emplace(std::move(s), width);
    return width;
}

// Empty text is not turned away here as it is in TextWidth: Pango gives an empty layout the height
// of one line.
double TextHeightForWidth(const Font& font, const char* text, size_t length, double width) {
    std::string s = Valid(text, length);
    std::lock_guard<std::mutex> lock(pango::Lock());
    PangoLayout* layout = MakeLayout(pango::MeasuringContext(), font, s);
    if (WrapWidth(width) > 0) {
        pango_layout_set_width(layout, WrapWidth(width));
        // Breaks between words, and inside a word only when it does not fit on a line by itself.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return Units(logical.height);
}

namespace {
// In the surface's pixels (translation and scale only).
Rect ToDevice(cairo_t* cr, const Rect& r) {
    // Without rotation two opposite corners are enough. The minimum and the absolute values keep
    // the rectangle upright when a scale flips an axis.
    double x0 = r.x, y0 = r.y, x1 = r.MaxX(), y1 = r.MaxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

// The text's ink against what the clip leaves visible of its box (one line: of its columns).
void NoteShown(cairo_t* cr, const std::string& s, const Rect& ink, const TextDrawSpec& spec) {
    // The extents are in user space, like the box and the ink, so they can be intersected before
    // the conversion to pixels.
    double l, t, r, b;
    cairo_clip_extents(cr, &l, &t, &r, &b);
    Rect visible{l, t, r - l, b - t};
    if (!spec.singleLine) visible = visible.Intersection(spec.box);
    textlog::Note(s.data(), s.size(), ToDevice(cr, ink), ToDevice(cr, visible), spec.scrolls);
}
}  // namespace

void DrawText(DrawContext& ctx, const Font& font, const char* text, size_t length, const TextDrawSpec& spec) {
    std::string s = Valid(text, length);
    if (s.empty()) return;
    cairo_t* cr = ctx.Cairo();
    std::lock_guard<std::mutex> lock(pango::Lock());
    PangoContext* pc = pango::CreateDrawingContext(cr);
    PangoLayout* layout = MakeLayout(pc, font, s);
    if (spec.singleLine) pango_layout_set_single_paragraph_mode(layout, TRUE);
    if (spec.wrap && !spec.singleLine && WrapWidth(spec.box.width) > 0) {
        pango_layout_set_width(layout, WrapWidth(spec.box.width));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }

    cairo_save(cr);
    // The sides always clip. A single line gets a column from -1e7 to 1e7, so the box's top and
    // bottom do not cut it; other text is clipped at the box's top but may run on below it.
    cairo_rectangle(cr, spec.box.x, spec.singleLine ? -1e7 : spec.box.y, spec.box.width, 2e7);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, spec.colour.red, spec.colour.green, spec.colour.blue, spec.colour.alpha);
    double top = spec.box.y;
    const bool noting = textlog::Naming();
    Rect ink;  // user space, the lines' ink together
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    // Pango counts baselines from the layout's top. With spec.baseline 20 and a first baseline at
    // 11.5, top becomes 8.5 and y below comes out as 20 again.
    if (spec.singleLine) top = spec.baseline - Units(pango_layout_iter_get_baseline(it));
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        // Alignment is done here and not by Pango, so the line's own x offset is taken out first.
        // In a box 100 wide a line of 60 leaves 40: centred text moves by 20, right-aligned by 40.
        // A line wider than the box has negative slack, so it overhangs both sides when centred
        // and the left side when right-aligned.
        double slack = spec.box.width - Units(logical.width);
        double x = spec.box.x - Units(logical.x);
        if (spec.align == TextAlign::kCenter) x += slack / 2;
        if (spec.align == TextAlign::kRight) x += slack;
        double y = top + Units(pango_layout_iter_get_baseline(it));
        cairo_save(cr);
        cairo_translate(cr, x, y);
        if (font.SyntheticSlant()) {
            cairo_matrix_t shear;
            // Maps x to x - 0.25 * y. As y grows downwards, a point 8 above the baseline moves 2
            // to the right; the translation comes first, so the baseline itself stays in place.
            cairo_matrix_init(&shear, 1, 0, -0.25, 1, 0, 0);
            cairo_transform(cr, &shear);
        }
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout_line(cr, line);
        cairo_restore(cr);
        if (noting) {
            PangoRectangle lineInk;
            // These extents are relative to the line's start on its baseline, hence x and y are
            // added.
            pango_layout_line_get_extents(line, &lineInk, nullptr);
            const Rect r{x + Units(lineInk.x), y + Units(lineInk.y), Units(lineInk.width),
                         Units(lineInk.height)};
            // Blank lines have no ink and are skipped. The first inked line replaces the empty
            // rectangle, since a union with it could draw in the origin.
            if (!r.IsEmpty()) ink = ink.IsEmpty() ? r : ink.Union(r);
        }
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    // Must come before the restore, which would remove the clip that NoteShown reads.
    if (noting) NoteShown(cr, s, ink, spec);
    cairo_restore(cr);
    // Released with the lock still held, because both are tied to the shared font map.
    g_object_unref(layout);
    g_object_unref(pc);
}

}  // namespace plat
