#version 120
// The one colour of the material, its alpha blending it over the picture.
uniform vec4 color;

void main()
{
    gl_FragColor = color;
}
