/*{
    "ISFVSN": "2",
    "DESCRIPTION": "The second image wipes in along a direction with a soft edge.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Wipe"],
    "INPUTS": [
        {"NAME": "startImage", "TYPE": "image"},
        {"NAME": "endImage", "TYPE": "image"},
        {"NAME": "progress", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.0},
        {"NAME": "angle", "LABEL": "Direction", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.0},
        {"NAME": "softness", "LABEL": "Softness", "TYPE": "float", "MIN": 0.0, "MAX": 0.5, "DEFAULT": 0.1}
    ]
}*/

void main() {
    vec2 dir = vec2(cos(angle * 6.2831853), sin(angle * 6.2831853));
    // 0 at the corner the wipe starts from, 1 at the opposite one.
    float span = abs(dir.x) + abs(dir.y);
    float along = (dot(isf_FragNormCoord - 0.5, dir) / span) + 0.5;
    float edge = progress * (1.0 + softness);
    float k = smoothstep(edge - softness, edge + 0.00001, along);
    if (progress <= 0.0) k = 1.0;
    if (progress >= 1.0) k = 0.0;
    gl_FragColor = mix(IMG_THIS_PIXEL(endImage), IMG_THIS_PIXEL(startImage), k);
}
