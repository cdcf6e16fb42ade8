#version 120
// Glyphs in the text colour; the atlas carries the coverage in alpha.
uniform sampler2D fontMap;

varying vec4 vColour;

void main()
{
    gl_FragColor = vColour * texture2D(fontMap, gl_TexCoord[0].xy);
}
