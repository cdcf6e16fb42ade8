#version 120
// Tree trunks: positions to clip space, the lighting vectors, the fog.
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform vec4 lightPosition;   // object space; w = 0 for a directional light
uniform vec4 fogParameters;   // (0, start, end, 1 / (end - start))

varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;

void main()
{
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - gl_Vertex.xyz * lightPosition.w;
    float distance = length((worldView * gl_Vertex).xyz);
    vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    gl_Position = worldViewProj * gl_Vertex;
}
