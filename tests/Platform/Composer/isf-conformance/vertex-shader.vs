varying vec2 swapped;

void main() {
    isf_vertShaderInit();
    swapped = isf_FragNormCoord.yx * twist + 0.25;
}
