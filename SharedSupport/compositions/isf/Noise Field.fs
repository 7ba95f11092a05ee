/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Drifting value noise between two colours.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Generator", "Noise"],
    "INPUTS": [
        {"NAME": "scale", "LABEL": "Scale", "TYPE": "float", "MIN": 1.0, "MAX": 40.0, "DEFAULT": 8.0},
        {"NAME": "speed", "LABEL": "Speed", "TYPE": "float", "MIN": 0.0, "MAX": 4.0, "DEFAULT": 0.5},
        {"NAME": "colorA", "LABEL": "Dark colour", "TYPE": "color", "DEFAULT": [0.02, 0.02, 0.1, 1.0]},
        {"NAME": "colorB", "LABEL": "Light colour", "TYPE": "color", "DEFAULT": [0.3, 0.8, 1.0, 1.0]}
    ]
}*/

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x),
               mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}

void main() {
    vec2 p = isf_FragNormCoord * scale * vec2(RENDERSIZE.x / RENDERSIZE.y, 1.0);
    float t = TIME * speed;
    float n = 0.5 * noise(p + vec2(t, 0.3 * t)) + 0.3 * noise(2.0 * p - vec2(0.5 * t, t)) +
              0.2 * noise(4.0 * p + t);
    gl_FragColor = mix(colorA, colorB, n);
}
