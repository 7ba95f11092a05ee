/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Mirrors one half of the image onto the other.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Geometry Adjustment"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "mode", "LABEL": "Mirror", "TYPE": "long", "VALUES": [0, 1, 2, 3],
         "LABELS": ["Left onto right", "Right onto left", "Bottom onto top", "Top onto bottom"], "DEFAULT": 0},
        {"NAME": "position", "LABEL": "Mirror line", "TYPE": "float", "MIN": 0.1, "MAX": 0.9, "DEFAULT": 0.5}
    ]
}*/

void main() {
    vec2 p = isf_FragNormCoord;
    if (mode == 0 && p.x > position) p.x = 2.0 * position - p.x;
    if (mode == 1 && p.x < position) p.x = 2.0 * position - p.x;
    if (mode == 2 && p.y > position) p.y = 2.0 * position - p.y;
    if (mode == 3 && p.y < position) p.y = 2.0 * position - p.y;
    gl_FragColor = IMG_NORM_PIXEL(inputImage, clamp(p, 0.0, 1.0));
}
