/*{
    "DESCRIPTION": "An ISF 1.0 shader: no ISFVSN, the vv_ names and PERSISTENT_BUFFERS.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [
        {"NAME": "rate", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.1}
    ],
    "PERSISTENT_BUFFERS": ["trail"],
    "PASSES": [
        {"TARGET": "trail"}
    ]
}*/
void main() {
    vec4 old = IMG_THIS_PIXEL(trail);
    gl_FragColor = vec4(old.r + rate, vv_FragNormCoord, 1.0);
}
