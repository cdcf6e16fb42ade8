#version 120
// The cloud shell: its height above the Earth's radius scaled by the height
// factor, the distance from the camera for the linear fog, and the lighting
// vectors in object space (the globe's centre is the origin).
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
uniform vec4 heightParameters;  // (Earth radius, height factor); radius 0 leaves the shell alone
uniform vec4 fogParameters;     // (0, start, end, 1 / (end - start))

varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;             // 0 clear, 1 fully fogged

void main()
{
    vec4 position = gl_Vertex;
    float radius = length(position.xyz);
    if (heightParameters.x > 0.0 && radius > 0.0)
        position.xyz *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - position.xyz * lightPosition.w;
    float distance = length((worldView * position).xyz);
    vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    gl_Position = worldViewProj * position;
}
