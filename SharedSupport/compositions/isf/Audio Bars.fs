/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Bars that follow the sound's spectrum.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Generator", "Audio"],
    "INPUTS": [
        {"NAME": "spectrum", "LABEL": "Spectrum", "TYPE": "audioFFT", "MAX": 64},
        {"NAME": "bars", "LABEL": "Bars", "TYPE": "long", "VALUES": [8, 16, 32, 64], "LABELS": ["8", "16", "32", "64"], "DEFAULT": 16},
        {"NAME": "gain", "LABEL": "Gain", "TYPE": "float", "MIN": 0.0, "MAX": 4.0, "DEFAULT": 1.0},
        {"NAME": "barColor", "LABEL": "Colour", "TYPE": "color", "DEFAULT": [0.2, 0.9, 0.5, 1.0]}
    ]
}*/

void main() {
    float n = float(bars);
    float bar = floor(isf_FragNormCoord.x * n);
    float level = IMG_NORM_PIXEL(spectrum, vec2((bar + 0.5) / n, 0.5)).r * gain;
    float inBar = step(0.1, fract(isf_FragNormCoord.x * n));
    float lit = step(isf_FragNormCoord.y, clamp(level, 0.02, 1.0)) * inBar;
    gl_FragColor = barColor * lit * (0.6 + 0.4 * isf_FragNormCoord.y);
}
