#version 120
// The Moon: the normal of each point is its direction from the Moon's centre,
// whatever the node's scale; the phase comes from the Sun's light.
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec4 lightPosition;   // world space; w = 0 for a directional light
uniform vec3 moonPos;         // the Moon's centre, world space

varying float vLight;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec3 n = (world * gl_Vertex).xyz - moonPos;
    vec3 l = lightPosition.xyz - moonPos * lightPosition.w;
    float nl = length(n) * length(l);
    vLight = nl > 0.0 ? max(dot(n, l) / nl, 0.0) : 0.0;
    // On the far plane: the Moon stands far beyond the far clip distance.
    gl_Position = (worldViewProj * gl_Vertex).xyww;
}
