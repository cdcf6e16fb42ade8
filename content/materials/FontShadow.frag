#version 120
// The dilated glyphs in black, as transparent as the text.
uniform sampler2D outlineMap;

varying vec4 vColour;

void main()
{
    gl_FragColor = vec4(0.0, 0.0, 0.0, vColour.a * texture2D(outlineMap, gl_TexCoord[0].xy).a);
}
