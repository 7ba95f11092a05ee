/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Rings that pulse out from a point, with a flash on each hit.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Generator", "Patterns"],
    "INPUTS": [
        {"NAME": "origin", "LABEL": "Origin", "TYPE": "point2D", "MIN": [0.0, 0.0], "MAX": [1.0, 1.0], "DEFAULT": [0.5, 0.5]},
        {"NAME": "rings", "LABEL": "Rings", "TYPE": "float", "MIN": 1.0, "MAX": 40.0, "DEFAULT": 12.0},
        {"NAME": "speed", "LABEL": "Speed", "TYPE": "float", "MIN": -4.0, "MAX": 4.0, "DEFAULT": 1.0},
        {"NAME": "ringColor", "LABEL": "Colour", "TYPE": "color", "DEFAULT": [1.0, 0.5, 0.2, 1.0]},
        {"NAME": "invert", "LABEL": "Invert", "TYPE": "bool", "DEFAULT": false}
    ]
}*/

void main() {
    vec2 p = (isf_FragNormCoord - origin) * vec2(RENDERSIZE.x / RENDERSIZE.y, 1.0);
    float v = 0.5 + 0.5 * sin(length(p) * rings * 6.2831853 - TIME * speed * 6.2831853);
    if (invert) v = 1.0 - v;
    gl_FragColor = ringColor * v;
}
