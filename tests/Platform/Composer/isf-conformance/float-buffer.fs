/*{
    "ISFVSN": "2",
    "DESCRIPTION": "A persistent float target gathering steps too small for 8 bits, shown magnified by a second pass.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [],
    "PASSES": [
        {"TARGET": "acc", "PERSISTENT": true, "FLOAT": true},
        {}
    ]
}*/
void main() {
    if (PASSINDEX == 0) {
        gl_FragColor = IMG_THIS_PIXEL(acc) + vec4(0.0015 * isf_FragNormCoord.x, 0.0015, 0.0, 0.0);
    } else {
        vec4 a = IMG_THIS_PIXEL(acc);
        gl_FragColor = vec4(a.rg * 25.0, 0.5, 1.0);
    }
}
