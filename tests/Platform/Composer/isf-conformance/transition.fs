/*{
    "ISFVSN": "2",
    "DESCRIPTION": "A transition: a soft wipe from the start image to the end image.",
    "CATEGORIES": ["Wipe"],
    "INPUTS": [
        {"NAME": "startImage", "TYPE": "image"},
        {"NAME": "endImage", "TYPE": "image"},
        {"NAME": "progress", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.0}
    ]
}*/
void main() {
    vec4 a = IMG_THIS_PIXEL(startImage);
    vec4 b = IMG_THIS_PIXEL(endImage);
    float edge = smoothstep(progress - 0.1, progress + 0.1, isf_FragNormCoord.x);
    gl_FragColor = mix(b, a, edge);
}
