#version 120
// The planes' bodies: the livery row that texture unit 0's transform scrolls
// to, the lighting vectors in object space, the distance from the camera for
// the linear fog and the fade of faces seen edge-on.
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform mat4 texMatrix;         // texture unit 0's transform
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
uniform vec4 cameraPosition;    // object space
uniform vec4 fogParameters;     // (0, start, end, 1 / (end - start))
uniform vec4 alpha_params;      // (min, max, scale, power); off unless max > min

varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;             // 0 clear, 1 fully fogged
varying float vEdgeAlpha;

void main()
{
    gl_TexCoord[0] = texMatrix * vec4(gl_MultiTexCoord0.xy, 0.0, 1.0);
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - gl_Vertex.xyz * lightPosition.w;
    float distance = length((worldView * gl_Vertex).xyz);
    vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    vEdgeAlpha = 1.0;
    if (alpha_params.y > alpha_params.x)
    {
        vec3 toCamera = cameraPosition.xyz - gl_Vertex.xyz;
        float facing = abs(dot(normalize(gl_Normal), toCamera / max(length(toCamera), 1e-6)));
        vEdgeAlpha = clamp(pow(facing, max(alpha_params.w, 1e-3)) * alpha_params.z, alpha_params.x, alpha_params.y);
    }
    gl_Position = worldViewProj * gl_Vertex;
}
