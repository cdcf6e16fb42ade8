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
varying vec3 vExtinction;            // what is left of the sunlight the surface reflects
varying vec3 vViewExtinction;        // what is left of the surface's own light (the cities')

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
    vViewExtinction = vec3(1.0);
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
    // Light the surface gives off itself crosses the air once, from the
    // surface to the camera: the Sun's path through the air, which darkens
    // the sunlit colour to nothing on the night side, does not dim it.
    float surfaceDepthR = exp((inner - height) * v3ScaleR.y);
    vViewExtinction = exp(-max(surfaceDepthR * ScaleR(cameraAngle) - offsetR, 0.0) * v3InvWavelengthK4PI);
}
#endif

// The horizon fog: the scene's linear fog by the distance from the camera,
// towards one colour in the day/night mode and towards the colour of the
// horizon's sector in the scattering mode. Until the fog update writes them
// (a colour of alpha 0, no sectors) nothing is fogged.
uniform mat4 worldView;
uniform vec4 fogParams;         // the scene fog: (density, start, end, 1 / (end - start))
#ifdef SCATTERING
uniform mat4 world;
uniform vec4 cameraWorld;       // world space
uniform vec4 fogScatteringColors[100];  // at most 100 sectors
uniform vec3 v3StartVector;     // world space: the horizon point of sector 0
uniform int nFogSectors;        // the sectors written, 0 for none
#else
uniform vec4 v4FogColor;        // rgb, and how strongly it fogs
#endif
varying vec4 vFog;              // rgb the fog's colour, a how much of it

float FogAmount(vec4 position)
{
    if (fogParams.z <= fogParams.y)
        return 0.0;
    float distance = length((worldView * position).xyz);
    return clamp((distance - fogParams.y) * fogParams.w, 0.0, 1.0);
}

#ifdef SCATTERING
// The colour of the horizon's sectors where a point lies around the line
// from the globe's centre to the camera: sector i is the start vector turned
// by -i sector angles about that line; between two sectors their colours
// blend.
vec3 SectorColour(vec3 point, vec3 camera)
{
    float count = float(nFogSectors);
    float cameraLength = length(camera);
    vec3 axis = cameraLength > 0.0 ? camera / cameraLength : vec3(0.0, 0.0, 1.0);
    vec3 start = v3StartVector - axis * dot(axis, v3StartVector);
    vec3 across = cross(axis, start);
    vec3 p = point - axis * dot(axis, point);
    float angle = atan(-dot(p, across), dot(p, start));
    if (angle < 0.0)
        angle += 2.0 * 3.14159265;
    float x = angle / (2.0 * 3.14159265) * count;
    float first = min(floor(x), count - 1.0);
    float next = first + 1.0 < count ? first + 1.0 : 0.0;
    return mix(fogScatteringColors[int(first)].rgb, fogScatteringColors[int(next)].rgb, clamp(x - first, 0.0, 1.0));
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
#ifdef SCATTERING
    if (nFogSectors > 0)
        vFog = vec4(SectorColour((world * position).xyz, cameraWorld.xyz), FogAmount(position));
    else
        vFog = vec4(0.0);
#else
    vFog = vec4(v4FogColor.rgb, FogAmount(position) * clamp(v4FogColor.a, 0.0, 1.0));
#endif
    gl_Position = worldViewProj * position;
}
