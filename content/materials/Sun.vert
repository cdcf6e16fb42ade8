#version 120
// The Sun's billboard and its rays stand at the Sun's distance, far beyond
// the camera's far clip distance: their depth is put on the far plane so
// that they are not clipped away (nothing of them tests or writes depth).
uniform mat4 worldViewProj;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = (worldViewProj * gl_Vertex).xyww;
}
