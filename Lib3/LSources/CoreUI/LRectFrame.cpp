/*
 * Draws two kinds of rectangle outline: the plain one as a filled region left after cutting out
 * the inset rectangle, the rounded one as a stroked native path. Only the second uses the native
 * context directly.
 */
#include "Lib3/LSources/CoreUI/LRectFrame.h"

#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LPaint.h"
#include "Platform/Graphics/DrawContext.h"

void LRectFrame::Draw(LDrawContext& ctx) const {
    CLRect inner = rect;
    inner.Inset(penWidth, penHeight);
    CRgn outline(rect);
    outline -= CRgn(inner);
    LPaint(outline, colour, mode).Fill(ctx);
}

void LRoundRectStroke::Draw(LDrawContext& ctx) const {
    ctx.ApplyPending();
    plat::DrawContext* n = ctx.Native();
    if (!n) return;
    n->SetStrokeColor(LDrawContext::NativeColor(colour));
    ctx.MarkColorChanged();
    plat::GStateScope state(*n);
    double l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // Corner sizes span both sides of a corner pair, so each corner takes half; 17 gives 8.
    const int cw = cornerWidth / 2, ch = cornerHeight / 2;  // whole pixels
    n->BeginPath();
    n->MoveTo(l + cw, t);
    n->LineTo(r - cw, t);
    n->QuadTo(r, t, r, t + ch);
    n->LineTo(r, b - ch);
    n->QuadTo(r, b, r - cw, b);
    n->LineTo(l + cw, b);
    n->QuadTo(l, b, l, b - ch);
    n->LineTo(l, t + ch);
    n->QuadTo(l, t, l + cw, t);
    n->ClosePath();
    // Integer mean: pens of 1 and 2 give a line of 1.
    const int width = (penWidth + penHeight) / 2;
    n->SetLineWidth(width);
    n->StrokePath();
}
