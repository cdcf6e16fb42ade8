#version 120
// The dilated glyphs in the outline colour, as transparent as the text.
uniform sampler2D outlineMap;
uniform vec4 shadowColor;

varying vec4 vColour;

void main()
{
    gl_FragColor = vec4(shadowColor.rgb, shadowColor.a * vColour.a * texture2D(outlineMap, gl_TexCoord[0].xy).a);
}
