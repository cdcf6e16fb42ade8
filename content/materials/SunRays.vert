#version 120
// A Sun ray: its quad spans the first of the four cells of the ray strip
// across (u 0 … 0.25) and the strip's length along; fTexOffsetX moves it to
// the ray's own cell. Like the Sun's billboard it lies beyond the far clip
// distance, so its depth is put on the far plane.
uniform mat4 worldViewProj;
uniform float fTexOffsetX;

void main()
{
    gl_Position = (worldViewProj * gl_Vertex).xyww;
    gl_TexCoord[0] = vec4(gl_MultiTexCoord0.x + fTexOffsetX, gl_MultiTexCoord0.y, 0.0, 1.0);
}
