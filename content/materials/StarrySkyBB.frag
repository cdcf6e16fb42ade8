#version 120
// A figure star's sprite, added to what is there by its own alpha.
uniform sampler2D starMap;

varying vec4 vColour;

void main()
{
    vec4 texel = texture2D(starMap, gl_TexCoord[0].xy);
    gl_FragColor = vec4(vColour.rgb * texel.rgb * texel.a, 1.0);
}
