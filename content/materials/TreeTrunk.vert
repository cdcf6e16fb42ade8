#version 120
// Tree trunks: positions to clip space, the lighting vectors, the fog.
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform vec4 lightPosition;   // object space; w = 0 for a directional light
uniform vec4 fogParameters;   // (0, start, end, 1 / (end - start))

varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;
#ifdef LIT
// The lit variants: the globe's day and night at the tree's place, the
// ground's normal pointing away from the globe's centre (the world origin).
uniform mat4 world;
uniform vec4 lightPositionWorld;  // world space; w = 0 for a directional light
varying float vCosSun;
#endif

void main()
{
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - gl_Vertex.xyz * lightPosition.w;
    float distance = length((worldView * gl_Vertex).xyz);
    vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    gl_Position = worldViewProj * gl_Vertex;
#ifdef LIT
    vec3 ground = (world * gl_Vertex).xyz;
    vec3 toLight = lightPositionWorld.xyz - ground * lightPositionWorld.w;
    float lengths = length(ground) * length(toLight);
    vCosSun = lengths > 1e-6 ? dot(ground, toLight) / lengths : 1.0;
#endif
}
