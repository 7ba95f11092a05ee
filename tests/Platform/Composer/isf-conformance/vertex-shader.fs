/*{
    "ISFVSN": "2",
    "DESCRIPTION": "A custom vertex shader (vertex-shader.vs) hands a varying of its own to the fragment shader.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [
        {"NAME": "twist", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.5}
    ]
}*/
varying vec2 swapped;

void main() {
    gl_FragColor = vec4(swapped, twist, 1.0);
}
