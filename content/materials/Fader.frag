#version 120
// The fader's colour and opacity.
uniform vec4 vertexColor;

void main()
{
    gl_FragColor = vertexColor;
}
