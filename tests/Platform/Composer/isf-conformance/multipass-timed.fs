/*{
    "ISFVSN": "2",
    "DESCRIPTION": "A target drawn from TIME and read by the next pass of the same frame.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [],
    "PASSES": [
        {"TARGET": "stage", "WIDTH": "$WIDTH / 2", "HEIGHT": "$HEIGHT / 2"},
        {}
    ]
}*/
void main() {
    if (PASSINDEX == 0)
        gl_FragColor = vec4(fract(TIME), isf_FragNormCoord, 1.0);
    else
        gl_FragColor = IMG_THIS_PIXEL(stage);
}
