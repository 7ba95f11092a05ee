/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Leaves a fading trail of the image that drifts towards or away from the centre.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Stylize", "Feedback"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "decay", "LABEL": "Trail", "TYPE": "float", "MIN": 0.0, "MAX": 0.99, "DEFAULT": 0.85},
        {"NAME": "zoom", "LABEL": "Zoom", "TYPE": "float", "MIN": 0.9, "MAX": 1.1, "DEFAULT": 1.05},
        {"NAME": "tint", "LABEL": "Trail colour", "TYPE": "color", "DEFAULT": [1.0, 0.9, 0.8, 1.0]}
    ],
    "PASSES": [
        {"TARGET": "trail", "PERSISTENT": true, "FLOAT": true},
        {}
    ]
}*/

void main() {
    if (PASSINDEX == 0) {
        // The trail so far, scaled about the centre and faded, under the new image.
        vec2 p = (isf_FragNormCoord - 0.5) / zoom + 0.5;
        vec4 old = IMG_NORM_PIXEL(trail, p) * tint * decay;
        gl_FragColor = max(IMG_THIS_PIXEL(inputImage), old);
    } else {
        gl_FragColor = IMG_THIS_PIXEL(trail);
    }
}
