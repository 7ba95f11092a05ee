/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Large square pixels, or round dots.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Stylize"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "cell", "LABEL": "Pixel size", "TYPE": "float", "MIN": 1.0, "MAX": 64.0, "DEFAULT": 8.0},
        {"NAME": "dots", "LABEL": "Round dots", "TYPE": "bool", "DEFAULT": false}
    ]
}*/

void main() {
    vec2 pixel = isf_FragNormCoord * RENDERSIZE;
    vec2 cellCentre = (floor(pixel / cell) + 0.5) * cell;
    vec4 c = IMG_PIXEL(inputImage, cellCentre);
    if (dots && length(pixel - cellCentre) > cell * 0.45) c = vec4(0.0);
    gl_FragColor = c;
}
