#version 120
// A planet of the sky: its local -Y axis faces the Sun.
uniform mat4 worldViewProj;

varying float vLight;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec3 n = gl_Normal;
    float len = length(n);
    vLight = len > 1e-6 ? max(-n.y / len, 0.0) : 0.0;
    // On the far plane: the bodies stand on the star sphere, far beyond the
    // far clip distance.
    gl_Position = (worldViewProj * gl_Vertex).xyww;
}
