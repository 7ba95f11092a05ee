/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Classic colour plasma.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Generator", "Patterns"],
    "INPUTS": [
        {"NAME": "speed", "LABEL": "Speed", "TYPE": "float", "MIN": 0.0, "MAX": 4.0, "DEFAULT": 1.0},
        {"NAME": "scale", "LABEL": "Scale", "TYPE": "float", "MIN": 1.0, "MAX": 30.0, "DEFAULT": 10.0},
        {"NAME": "hueShift", "LABEL": "Hue", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.0}
    ]
}*/

void main() {
    vec2 p = isf_FragNormCoord * scale;
    float t = TIME * speed;
    float v = sin(p.x + t) + sin(0.5 * (p.y + t)) + sin(0.5 * (p.x + p.y + t));
    vec2 c = p + 0.5 * vec2(sin(t / 3.0), cos(t / 2.0)) * scale;
    v += sin(sqrt(dot(c, c) + 1.0) + t);
    float h = v * 0.5 + hueShift * 6.2831853;
    gl_FragColor = vec4(0.5 + 0.5 * sin(h), 0.5 + 0.5 * sin(h + 2.094), 0.5 + 0.5 * sin(h + 4.189), 1.0);
}
