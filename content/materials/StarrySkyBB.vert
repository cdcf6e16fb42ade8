#version 120
// A figure star: the four corners of its quad all stand at the star's centre
// (xyz) with its size in w; they are spread here across the screen by their
// corner coordinates, kPixelsPerUnit pixels a unit of size times
// "scaleFactor" (the screen scale), whatever the zoom.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;  // width, height in pixels
uniform float scaleFactor;

varying vec4 vColour;

const float kPixelsPerUnit = 3.0;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    float side = gl_Vertex.w * kPixelsPerUnit * scaleFactor;
    vColour = vec4(gl_Color.rgb, 1.0);
    // On the far plane: the sphere lies far beyond the far clip distance.
    vec4 position = worldViewProj * vec4(gl_Vertex.xyz, 1.0);
    position.xy += (gl_MultiTexCoord0.xy - vec2(0.5)) * side * 2.0 / viewportSize.xy * position.w;
    gl_Position = position.xyww;
}
