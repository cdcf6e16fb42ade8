#version 120
// The planes' light quads.
uniform mat4 worldViewProj;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = worldViewProj * gl_Vertex;
}
