/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Three passes: two targets of their own sizes, read by the later passes.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [],
    "PASSES": [
        {"TARGET": "halfSize", "WIDTH": "$WIDTH / 2", "HEIGHT": "$HEIGHT / 2"},
        {"TARGET": "quarter", "WIDTH": "$WIDTH / 4", "HEIGHT": "$HEIGHT / 4"},
        {}
    ]
}*/
void main() {
    if (PASSINDEX == 0)
        gl_FragColor = vec4(isf_FragNormCoord, RENDERSIZE.x / 64.0, 1.0);
    else if (PASSINDEX == 1)
        gl_FragColor = vec4(IMG_THIS_PIXEL(halfSize).gb, RENDERSIZE.y / 48.0, 1.0);
    else
        gl_FragColor = vec4(IMG_THIS_PIXEL(halfSize).r, IMG_THIS_PIXEL(quarter).rb, 1.0);
}
