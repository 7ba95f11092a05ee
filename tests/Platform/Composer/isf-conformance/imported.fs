/*{
    "ISFVSN": "2",
    "DESCRIPTION": "An imported image beside the shader, read texel by texel.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [],
    "IMPORTED": {
        "checker": {"PATH": "checker.png"}
    }
}*/
void main() {
    vec2 texel = floor(isf_FragNormCoord * IMG_SIZE(checker)) + 0.5;
    gl_FragColor = IMG_PIXEL(checker, texel);
}
