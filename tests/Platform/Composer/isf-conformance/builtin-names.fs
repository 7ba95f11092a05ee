/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Inputs named like GLSL's built-in functions, which they hide in this shader.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [
        {"NAME": "length", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.3},
        {"NAME": "mix", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.25},
        {"NAME": "step", "TYPE": "long", "VALUES": [0, 1, 2], "LABELS": ["none", "half", "full"], "DEFAULT": 2},
        {"NAME": "min", "TYPE": "color", "DEFAULT": [0.0, 0.6, 0.4, 1.0]},
        {"NAME": "max", "TYPE": "point2D", "DEFAULT": [0.5, 0.5]}
    ]
}*/
void main() {
    vec2 p = isf_FragNormCoord - max;
    float d = sqrt(dot(p, p));
    gl_FragColor = vec4(d < length ? mix : 1.0 - mix, float(step) / 2.0 * min.g, min.b, 1.0);
}
