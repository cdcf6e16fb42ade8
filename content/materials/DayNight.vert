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

// The air between the camera and the surface (O'Neil's real-time atmospheric
// scattering, "ground from space"); the scattering registry writes these, see
// DayNight.material.
uniform vec3 v3InvWavelengthK4PI;    // extinction per channel
uniform vec3 v3InvWavelengthKrESun;  // Rayleigh brightness per channel
uniform float KmESun;                // Mie brightness
uniform vec4 v4RadiusValues;         // 1/outer, outer^2, inner, inner^2
uniform vec3 v3ScaleM;               // scale = 1/(outer - inner), Mie scale depth, scale / depth
uniform vec3 v3ScaleR;               // Rayleigh scale depth, scale / depth, exponent of its scale function
uniform float fStartDepthR;          // densities at the outer edge
uniform float fStartDepthM;
uniform float fNightFogReduceFactor;
uniform float fNightFogReduceLimit;
varying vec3 vInScatter;             // light scattered towards the camera
varying vec3 vExtinction;            // what is left of the surface's light

float ScaleFunction(float cosine)
{
    float x = 1.0 - cosine;
    return abs((((x * 5.25 - 6.8) * x + 3.83) * x + 0.459) * x - 0.00287);
}
float ScaleR(float cosine) { return v3ScaleR.x * exp(pow(ScaleFunction(cosine), v3ScaleR.z)); }
float ScaleM(float cosine) { return v3ScaleM.y * exp(pow(ScaleFunction(cosine), 0.75)); }

void Scatter(vec3 position, vec3 sun)
{
    vInScatter = vec3(0.0);
    vExtinction = vec3(1.0);
    float inner = v4RadiusValues.z;
    if (inner <= 0.0 || v4RadiusValues.x <= 0.0)
        return;
    vec3 camera = cameraPosition.xyz;
    vec3 ray = position - camera;
    float farT = length(ray);
    if (farT <= 0.0)
        return;
    ray /= farT;
    float b = 2.0 * dot(camera, ray);
    float c = dot(camera, camera) - v4RadiusValues.y;
    float nearT = clamp(0.5 * (-b - sqrt(max(b * b - 4.0 * c, 0.0))), 0.0, farT);
    vec3 start = camera + ray * nearT;
    farT -= nearT;

    float height = max(length(position), 1e-6);
    float cameraAngle = dot(-ray, position) / height;
    float lightAngle = dot(sun, position) / height;
    float tempR = ScaleR(lightAngle) + ScaleR(cameraAngle);
    float tempM = ScaleM(lightAngle) + ScaleM(cameraAngle);
    float offsetR = fStartDepthR * ScaleR(cameraAngle);
    float offsetM = fStartDepthM * ScaleM(cameraAngle);

    const int samples = 4;
    float sampleLength = farT / float(samples);
    float scaledLength = sampleLength * v3ScaleM.x;
    vec3 p = start + ray * (sampleLength * 0.5);
    vec3 rayleigh = vec3(0.0), mie = vec3(0.0), extinction = vec3(1.0);
    for (int i = 0; i < samples; ++i) {
        float h = max(length(p), 1e-6);
        float depthR = exp((inner - h) * v3ScaleR.y);
        float depthM = exp((inner - h) * v3ScaleM.z);
        vec3 attenuationR = exp(-max(depthR * tempR - offsetR, 0.0) * v3InvWavelengthK4PI);
        vec3 attenuationM = exp(-max(depthM * tempM - offsetM, 0.0) * v3InvWavelengthK4PI);
        rayleigh += attenuationR * (depthR * scaledLength);
        mie += attenuationM * (depthM * scaledLength);
        extinction = attenuationR;
        p += ray * sampleLength;
    }
    float night = mix(fNightFogReduceFactor, 1.0,
                      smoothstep(-abs(fNightFogReduceLimit), abs(fNightFogReduceLimit), lightAngle));
    vInScatter = (rayleigh * v3InvWavelengthKrESun + mie * KmESun) * night;
    vExtinction = extinction;
}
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
    Scatter(position.xyz, normalize(lightPosition.xyz + vec3(0.0, 1e-20, 0.0)));
#endif
    gl_Position = worldViewProj * position;
}
