#version 120
// The Sun's picture, added to the sky by its alpha: its core is white.
uniform sampler2D diffuseMap;

void main()
{
    gl_FragColor = texture2D(diffuseMap, gl_TexCoord[0].xy);
}
