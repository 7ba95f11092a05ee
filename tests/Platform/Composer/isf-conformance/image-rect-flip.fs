/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Samples its image through the rectangle and flip ISF declares for every image, colours swapped.",
    "CATEGORIES": ["Color Adjustment"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"}
    ]
}*/
void main() {
    vec4 rect = _inputImage_imgRect;
    vec2 p = isf_FragNormCoord;
    if (_inputImage_flip)
        p.y = 1.0 - p.y;
    vec4 c = texture2D(inputImage, rect.xy + p * rect.zw);
    gl_FragColor = vec4(c.bgr, 1.0);
}
