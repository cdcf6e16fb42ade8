#version 120
// A deep-space sky box: its picture as it is.
uniform sampler2D diffuseMap;

void main()
{
    gl_FragColor = vec4(texture2D(diffuseMap, gl_TexCoord[0].xy).rgb, 1.0);
}
