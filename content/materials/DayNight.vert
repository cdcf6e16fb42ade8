#version 120
// Lit globe surfaces: positions to clip space, with the relief's heights above
// the Earth's radius scaled down while the height reduction is on; the
// lighting vectors and the position in object space, where the globe's
// centre is the origin.
uniform mat4 worldViewProj;
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
uniform vec4 heightParameters;  // (Earth radius, height factor); radius 0 leaves positions alone
#ifdef SCATTERING
uniform vec4 cameraPosition;    // object space
varying vec3 vViewDir;
#endif

varying vec3 vNormal;
varying vec3 vLightDir;
varying vec3 vPosition;
// 1 on the globe's surface, 0 for objects elsewhere (and while the radius is
// unknown): only the globe takes the lights of the world map.
varying float vOnGlobe;

void main()
{
    vec4 position = gl_Vertex;
    float radius = length(position.xyz);
    if (heightParameters.x > 0.0 && radius > 0.0)
        position.xyz *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;

    gl_TexCoord[0] = gl_MultiTexCoord0;
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - position.xyz * lightPosition.w;
    vPosition = position.xyz;
    vOnGlobe = heightParameters.x > 0.0 ? smoothstep(0.9, 0.95, radius / heightParameters.x) : 0.0;
#ifdef SCATTERING
    vViewDir = cameraPosition.xyz - position.xyz;
#endif
    gl_Position = worldViewProj * position;
}
