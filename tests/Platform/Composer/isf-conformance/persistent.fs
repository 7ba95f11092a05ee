/*{
    "ISFVSN": "2",
    "DESCRIPTION": "A persistent target that adds to itself every frame and is the picture.",
    "CATEGORIES": ["Generator"],
    "INPUTS": [],
    "PASSES": [
        {"TARGET": "acc", "PERSISTENT": true}
    ]
}*/
void main() {
    vec4 old = IMG_THIS_PIXEL(acc);
    gl_FragColor = vec4(old.rgb + vec3(0.1, 0.05, 0.02) * vec3(isf_FragNormCoord, 1.0), 1.0);
}
