/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Precision statements and qualifiers as GLSL ES shaders carry them, with no version line.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [
        {"NAME": "level", "TYPE": "float", "MIN": 0.0, "MAX": 1.0, "DEFAULT": 0.75}
    ]
}*/
#ifndef GL_ES
#define lowp
#define mediump
#define highp
#endif
precision highp float;
precision mediump int;

// A precision statement in a comment: precision lowp float;
highp vec3 shade(mediump vec2 p) {
    lowp float edge = step(0.5, p.x);
    return vec3(p, edge * level);
}

void main() {
    gl_FragColor = vec4(shade(isf_FragNormCoord), 1.0);
}
