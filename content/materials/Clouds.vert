#version 120
// The cloud shell: its height above the Earth's radius scaled by the height
// factor, the distance from the camera for the linear fog, and the cosine of
// the Sun's angle in object space (the globe's centre is the origin). The
// cosine is taken per vertex: across one cell of the shell it runs as good as
// linearly, and the fragments, of which there are far more, only interpolate it.
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
uniform vec4 heightParameters;  // (Earth radius, height factor); radius 0 leaves the shell alone
uniform vec4 fogParameters;     // (0, start, end, 1 / (end - start))

varying float vCosSun;
varying float vFog;             // 0 clear, 1 fully fogged

vec3 SafeNormalize(vec3 v)
{
    float len = length(v);
    return len > 1e-6 ? v / len : vec3(0.0);
}

void main()
{
    vec4 position = gl_Vertex;
    float radius = length(position.xyz);
    if (heightParameters.x > 0.0 && radius > 0.0)
        position.xyz *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec3 lightDir = lightPosition.xyz - position.xyz * lightPosition.w;
    vCosSun = dot(SafeNormalize(gl_Normal), SafeNormalize(lightDir));
    float distance = length((worldView * position).xyz);
    vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    gl_Position = worldViewProj * position;
}
