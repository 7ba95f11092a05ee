/*{
    "ISFVSN": "2",
    "DESCRIPTION": "An image filter reading its image by IMG_THIS_PIXEL, IMG_PIXEL, IMG_THIS_NORM_PIXEL and IMG_SIZE.",
    "CATEGORIES": ["Stylize"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"}
    ]
}*/
void main() {
    vec4 here = IMG_THIS_PIXEL(inputImage);
    vec2 at = gl_FragCoord.xy - vec2(4.0, 2.0);
    vec4 beside = IMG_PIXEL(inputImage, at);
    vec4 norm = IMG_THIS_NORM_PIXEL(inputImage);
    gl_FragColor = vec4(here.r, beside.g, norm.b * IMG_SIZE(inputImage).x / 64.0, 1.0);
}
