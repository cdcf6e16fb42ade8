#version 120
// A deep-space sky box. It is drawn first and without depth, and lies far
// beyond the camera's far clip distance: its depth is put on the far plane so
// that it is not clipped away.
uniform mat4 worldViewProj;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = (worldViewProj * gl_Vertex).xyww;
}
