#version 120
// A line in its colour.
varying vec4 vColour;

void main()
{
    gl_FragColor = vColour;
}
