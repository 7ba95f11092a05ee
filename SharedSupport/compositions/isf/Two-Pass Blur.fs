/*{
    "ISFVSN": "2",
    "DESCRIPTION": "A soft blur, horizontal then vertical, at half resolution when it is wide.",
    "CREDIT": "Orbilume",
    "CATEGORIES": ["Blur"],
    "INPUTS": [
        {"NAME": "inputImage", "TYPE": "image"},
        {"NAME": "radius", "LABEL": "Radius", "TYPE": "float", "MIN": 0.0, "MAX": 24.0, "DEFAULT": 4.0}
    ],
    "PASSES": [
        {"TARGET": "horizontal", "WIDTH": "$radius > 8.0 ? floor($WIDTH / 2.0) : $WIDTH", "HEIGHT": "$HEIGHT"},
        {}
    ]
}*/

vec4 blur(vec2 step) {
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -8; i <= 8; ++i) {
        float w = exp(-float(i * i) / 18.0);
        vec2 p = isf_FragNormCoord + step * float(i) * radius / 8.0;
        if (PASSINDEX == 0)
            sum += IMG_NORM_PIXEL(inputImage, p) * w;
        else
            sum += IMG_NORM_PIXEL(horizontal, p) * w;
        total += w;
    }
    return sum / total;
}

void main() {
    if (PASSINDEX == 0)
        gl_FragColor = blur(vec2(1.0 / RENDERSIZE.x, 0.0));
    else
        gl_FragColor = blur(vec2(0.0, 1.0 / RENDERSIZE.y));
}
