#version 120
// A star's sprite in the star's colour and alpha.
uniform sampler2D starMap;

varying vec4 vColour;

void main()
{
    vec4 texel = texture2D(starMap, gl_TexCoord[0].xy);
    gl_FragColor = vec4(vColour.rgb * texel.rgb, vColour.a * texel.a);
}
