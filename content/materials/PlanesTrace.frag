#version 120
// The planes' contrails: the ribbon texture tinted by the vertex colour and
// faded by the zoom (baseAlpha).
uniform sampler2D contrailMap;
uniform float baseAlpha;

varying vec4 vColour;

void main()
{
    vec4 texel = texture2D(contrailMap, gl_TexCoord[0].xy);
    gl_FragColor = vec4(texel.rgb * vColour.rgb, texel.a * vColour.a * baseAlpha);
}
