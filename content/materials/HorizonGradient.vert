#version 120
// The horizon's band: positions to clip space, the height within the band
// (0 at the horizon line, 1 at the top) to the fragments.
uniform mat4 worldViewProj;

varying float vHeight;

void main()
{
    gl_Position = worldViewProj * gl_Vertex;
    vHeight = gl_MultiTexCoord0.y;
}
