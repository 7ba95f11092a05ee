/*{
    "ISFVSN": "2",
    "DESCRIPTION": "The second image appears through a dissolving grain.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Dissolve"],
    "INPUTS": [
        {"NAME": "startImage", "TYPE": "image"},
        {"NAME": "endImage", "TYPE": "image"},
        {"NAME": "progress", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.0},
        {"NAME": "grain", "LABEL": "Grain", "TYPE": "float", "MIN": 1.0, "MAX": 64.0, "DEFAULT": 1.0},
        {"NAME": "softness", "LABEL": "Softness", "TYPE": "float", "MIN": 0.0, "MAX": 0.5, "DEFAULT": 0.05}
    ]
}*/

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

void main() {
    float n = hash(floor(isf_FragNormCoord * RENDERSIZE / grain));
    float k = smoothstep(n - softness, n + 0.00001, progress * (1.0 + softness) - softness * 0.5);
    if (progress <= 0.0) k = 0.0;
    if (progress >= 1.0) k = 1.0;
    gl_FragColor = mix(IMG_THIS_PIXEL(startImage), IMG_THIS_PIXEL(endImage), k);
}
