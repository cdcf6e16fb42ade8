#version 120
// The celestial grid's lines: the vertex colour with its alpha; a dashed
// line takes the alpha of the dash picture along its length.
uniform sampler2D dash;

varying vec4 vColour;
varying float vDash;

void main()
{
    vec4 colour = vColour;
    if (vDash >= 0.0) colour.a *= texture2D(dash, vec2(vDash, 0.5)).a;
    gl_FragColor = colour;
}
