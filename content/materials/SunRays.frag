#version 120
// The ray strip's colour, its alpha scaled by the ray's fade.
uniform sampler2D rayMap;
uniform float fAlpha;

void main()
{
    vec4 texel = texture2D(rayMap, gl_TexCoord[0].xy);
    gl_FragColor = vec4(texel.rgb, texel.a * fAlpha);
}
