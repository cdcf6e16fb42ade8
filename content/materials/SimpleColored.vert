#version 120
// Positions to clip space; a full-screen rectangle passes its corners through.
uniform mat4 worldViewProj;

void main()
{
    gl_Position = worldViewProj * gl_Vertex;
}
