/*{
    "ISFVSN": "2",
    "DESCRIPTION": "Unsigned vectors and bit operations of newer GLSL, with no version line.",
    "CATEGORIES": ["Generator"],
    "INPUTS": []
}*/
uint parity(uvec2 cell) {
    return (cell.x ^ cell.y) & 1u;
}

void main() {
    uvec2 cell = uvec2(gl_FragCoord.xy) >> 1u;
    gl_FragColor = vec4(float(parity(cell)), isf_FragNormCoord, 1.0);
}
