#version 120
// A star of the constellations' view: a sharp round point filling its
// square of pixels (StarrySkySS.vert), its edge smoothed over a pixel.
varying vec4 vColour;
varying float vSide;

void main()
{
    // The square is a pixel wider than the point, for the smoothed edge.
    float distance = length(gl_TexCoord[0].xy - vec2(0.5)) * (vSide + 1.0);
    float cover = clamp(0.5 * vSide + 0.5 - distance, 0.0, 1.0);
    gl_FragColor = vec4(vColour.rgb, vColour.a * cover);
}
