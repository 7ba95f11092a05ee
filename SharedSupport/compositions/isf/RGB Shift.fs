/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Pulls the red and blue channels apart along a direction.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Glitch", "Stylize"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "amount", "LABEL": "Amount", "TYPE": "float", "MIN": 0.0, "MAX": 0.1, "DEFAULT": 0.02},
        {"NAME": "angle", "LABEL": "Direction", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.0}
    ]
}*/

void main() {
    vec2 d = amount * vec2(cos(angle * 6.2831853), sin(angle * 6.2831853));
    vec4 c = IMG_THIS_NORM_PIXEL(inputImage);
    float r = IMG_NORM_PIXEL(inputImage, isf_FragNormCoord + d).r;
    float b = IMG_NORM_PIXEL(inputImage, isf_FragNormCoord - d).b;
    gl_FragColor = vec4(r, c.g, b, c.a);
}
