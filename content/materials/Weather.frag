#version 120
// The icon's picture, darkened with the captions on the night side.
uniform sampler2D iconMap;
uniform vec4 shadeColor;

varying vec4 vColour;

void main()
{
    vec4 texel = texture2D(iconMap, gl_TexCoord[0].xy);
    gl_FragColor = vec4(texel.rgb * vColour.rgb * shadeColor.rgb, texel.a * vColour.a);
}
