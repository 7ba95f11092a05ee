/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Makes the pixels close to a key colour transparent.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Keying", "Utility"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "keyColor", "LABEL": "Key colour", "TYPE": "color", "DEFAULT": [0.0, 1.0, 0.0, 1.0]},
        {"NAME": "threshold", "LABEL": "Threshold", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.3},
        {"NAME": "smoothness", "LABEL": "Smoothness", "TYPE": "float", "MIN": 0.0, "MAX": 0.5, "DEFAULT": 0.1},
        {"NAME": "showMatte", "LABEL": "Show matte", "TYPE": "bool", "DEFAULT": false}
    ]
}*/

vec2 chroma(vec3 c) {
    float y = dot(c, vec3(0.299, 0.587, 0.114));
    return vec2(c.b - y, c.r - y);
}

void main() {
    vec4 c = IMG_THIS_PIXEL(inputImage);
    vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
    float d = distance(chroma(rgb), chroma(keyColor.rgb));
    float keep = smoothstep(threshold, threshold + smoothness + 0.0001, d);
    gl_FragColor = showMatte ? vec4(vec3(keep), 1.0) : c * keep;
}
