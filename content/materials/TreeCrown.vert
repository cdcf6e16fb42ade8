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
}
