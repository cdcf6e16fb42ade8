#version 120
// The picture in the pictures' colour, faded by its brightness.
uniform sampler2D picture;

varying vec2 vUv;
varying vec4 vColour;

void main()
{
    vec4 texel = texture2D(picture, vUv);
    gl_FragColor = vec4(texel.rgb * vColour.rgb, texel.a * vColour.a);
}
