/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Every scalar input type: float, bool, long with values, event, point2D and color.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [
        {"NAME": "amount", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.2},
        {"NAME": "invert", "TYPE": "bool", "DEFAULT": false},
        {"NAME": "bands", "TYPE": "long", "VALUES": [2, 4, 8], "LABELS": ["two", "four", "eight"], "DEFAULT": 4},
        {"NAME": "flash", "TYPE": "event"},
        {"NAME": "centre", "TYPE": "point2D", "MIN": [0.0, 0.0], "MAX": [64.0, 48.0], "DEFAULT": [32.0, 24.0]},
        {"NAME": "tint", "TYPE": "color", "DEFAULT": [1.0, 0.5, 0.25, 1.0]}
    ]
}*/
void main() {
    vec2 d = (gl_FragCoord.xy - centre) / RENDERSIZE;
    float ring = 0.5 + 0.5 * sin(length(d) * float(bands) * 6.2831853);
    float v = invert ? 1.0 - ring : ring;
    vec3 c = tint.rgb * v + amount;
    gl_FragColor = vec4(flash ? vec3(1.0) - c : c, 1.0);
}
