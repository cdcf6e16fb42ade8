#version 120
// The information balloon: a picture on an overlay panel.
uniform mat4 worldViewProj;

void main()
{
    gl_Position = worldViewProj * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
