#version 120
// Tree crowns and branches: the leaves sway with time, their tops the most
// (texture v runs from 0 at the top to 1 at the foot of a leaf sheet).
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform vec4 lightPosition;   // object space; w = 0 for a directional light
uniform float time;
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
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec4 position = gl_Vertex;
    float reach = 1.0 - clamp(gl_MultiTexCoord0.y, 0.0, 1.0);
    float phase = dot(position.xyz, vec3(0.013, 0.017, 0.011));
    position.xyz += reach * 1.5 * vec3(sin(time * 1.3 + phase), cos(time * 1.1 + phase), 0.0);
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - position.xyz * lightPosition.w;
    float distance = length((worldView * position).xyz);
    vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    gl_Position = worldViewProj * position;
#ifdef LIT
    vec3 ground = (world * gl_Vertex).xyz;
    vec3 toLight = lightPositionWorld.xyz - ground * lightPositionWorld.w;
    float lengths = length(ground) * length(toLight);
    vCosSun = lengths > 1e-6 ? dot(ground, toLight) / lengths : 1.0;
#endif
}
