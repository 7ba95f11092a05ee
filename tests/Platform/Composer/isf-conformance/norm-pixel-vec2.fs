/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Mirrors its image through IMG_NORM_PIXEL with a vec2 of two components built in the call.",
    "CATEGORIES": ["Geometry Adjustment"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"}
    ]
}*/
void main() {
    gl_FragColor = IMG_NORM_PIXEL(inputImage, vec2(1.0 - isf_FragNormCoord.x, isf_FragNormCoord.y));
}
