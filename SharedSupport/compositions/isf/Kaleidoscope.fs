/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Folds the image into mirrored wedges around a centre.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Distortion Effect"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "sides", "LABEL": "Sides", "TYPE": "float", "MIN": 2.0, "MAX": 16.0, "DEFAULT": 6.0},
        {"NAME": "angle", "LABEL": "Rotation", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.0},
        {"NAME": "center", "LABEL": "Centre", "TYPE": "point2D", "MIN": [0.0, 0.0], "MAX": [1.0, 1.0], "DEFAULT": [0.5, 0.5]}
    ]
}*/

const float TAU = 6.2831853;

void main() {
    vec2 p = isf_FragNormCoord - center;
    float r = length(p);
    float a = atan(p.y, p.x) + angle * TAU;
    float wedge = TAU / max(sides, 1.0);
    a = mod(a, wedge);
    a = min(a, wedge - a);
    vec2 q = center + r * vec2(cos(a), sin(a));
    q = abs(mod(q + 1.0, 2.0) - 1.0);
    gl_FragColor = IMG_NORM_PIXEL(inputImage, q);
}
