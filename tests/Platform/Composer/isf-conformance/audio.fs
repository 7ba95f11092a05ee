/*{
    "ISFVSN": "2",
    "DESCRIPTION": "An audio waveform and an audio spectrum, eight samples each.",
    "CATEGORIES": ["Generator", "Audio"],
    "INPUTS": [
        {"NAME": "wave", "TYPE": "audio", "MAX": 8},
        {"NAME": "spectrum", "TYPE": "audioFFT", "MAX": 8}
    ]
}*/
void main() {
    float x = isf_FragNormCoord.x;
    gl_FragColor = vec4(IMG_NORM_PIXEL(wave, vec2(x, 0.5)).r, IMG_NORM_PIXEL(spectrum, vec2(x, 0.5)).r,
                        IMG_SIZE(wave).x / 16.0, 1.0);
}
