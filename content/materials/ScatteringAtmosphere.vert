#version 120
// The sky seen from space on the scattering shell: the flat ring of
// Atmosphere.vert, bent onto the globe's outline, with the light scattered
// towards the camera along each line of sight through the air (O'Neil's
// real-time atmospheric scattering, "sky from space"). Object space, with the
// globe's centre at the origin; the scattering registry writes the constants.
//
// The line of sight from the camera through the vertex enters the air's outer
// sphere and leaves it again, or ends where it meets the inner sphere; four
// samples along it add up the Rayleigh and the Mie light, each with its own
// scale depth, attenuated by the optical depth towards the Sun and the camera.
// Both phase functions are taken per vertex. fStartFadingHeight fades the
// glow out on the ring's inner edge: from the inner radius down to that share
// of it. On the night side the glow is reduced to fNightFogReduceFactor, the
// reduction easing in where the cosine of the Sun's height at the sample
// falls below fNightFogReduceLimit.
uniform mat4 worldViewProj;
uniform vec4 v3AngleContortion;  // sin a, cos a, 1 - cos a; a the globe's angular radius
uniform vec4 cameraPosition;     // object space
uniform vec4 lightPosition;      // object space

uniform float gtemp;                   // Mie phase: 1.5 (1 - g^2) / (2 + g^2)
uniform float two_g;                   // 2 g
uniform float g2_add1;                 // 1 + g^2
uniform vec3 v3InvWavelengthK4PI;      // extinction per channel: Kr 4pi / l^4 + Km 4pi
uniform vec3 v3InvWavelengthKrESun;    // Rayleigh brightness per channel: Kr ESun / l^4
uniform float KmESun;                  // Mie brightness
uniform vec4 v4RadiusValues;           // 1/outer, outer^2, inner, inner^2
uniform vec3 v3ScaleM;                 // scale = 1/(outer - inner), Mie scale depth, scale / depth
uniform vec3 v3ScaleR;                 // Rayleigh scale depth, scale / depth, exponent of its scale function
uniform float fStartDepthR;            // Rayleigh density at the outer edge
uniform float fStartDepthM;            // Mie density at the outer edge
uniform float fStartFadingHeight;
uniform float fNightFogReduceFactor;
uniform float fNightFogReduceLimit;

varying vec3 vColour;

const int kSamples = 4;

float ScaleFunction(float cosine)
{
    float x = 1.0 - cosine;
    return abs((((x * 5.25 - 6.8) * x + 3.83) * x + 0.459) * x - 0.00287);
}
float ScaleR(float cosine) { return v3ScaleR.x * exp(pow(ScaleFunction(cosine), v3ScaleR.z)); }
float ScaleM(float cosine) { return v3ScaleM.y * exp(pow(ScaleFunction(cosine), 0.75)); }

void main()
{
    // The ring bent onto the outline, as the simple shells do.
    float inner = v4RadiusValues.z;
    float outer = 1.0 / max(v4RadiusValues.x, 1e-20);
    float r = length(gl_Vertex.xz);
    vec2 direction = r > 0.0 ? gl_Vertex.xz / r : vec2(0.0);
    vec3 position = vec3(direction.x * r * v3AngleContortion.y, -r * v3AngleContortion.x,
                         direction.y * r * v3AngleContortion.y);
    gl_Position = worldViewProj * vec4(position, 1.0);

    vec3 sun = normalize(lightPosition.xyz + vec3(0.0, 1e-20, 0.0));
    vec3 camera = cameraPosition.xyz;
    vec3 ray = position - camera;
    float len = length(ray);
    ray = len > 0.0 ? ray / len : vec3(0.0, 0.0, -1.0);

    // Where the line of sight enters and leaves the air.
    float b = 2.0 * dot(camera, ray);
    float c = dot(camera, camera) - v4RadiusValues.y;
    float det = b * b - 4.0 * c;
    vColour = vec3(0.0);
    if (det <= 0.0 || inner <= 0.0)
        return;
    float nearT = max(0.5 * (-b - sqrt(det)), 0.0);
    float farT = 0.5 * (-b + sqrt(det));
    float cInner = dot(camera, camera) - v4RadiusValues.w;
    float detInner = b * b - 4.0 * cInner;
    if (detInner > 0.0)
        farT = min(farT, max(0.5 * (-b - sqrt(detInner)), nearT));

    vec3 start = camera + ray * nearT;
    float startAngle = dot(ray, start) / outer;
    float startOffsetR = fStartDepthR * ScaleR(startAngle);
    float startOffsetM = fStartDepthM * ScaleM(startAngle);

    float sampleLength = (farT - nearT) / float(kSamples);
    float scaledLength = sampleLength * v3ScaleM.x;
    vec3 p = start + ray * (sampleLength * 0.5);
    vec3 rayleigh = vec3(0.0);
    vec3 mie = vec3(0.0);
    float sunHeight = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        float height = max(length(p), 1e-6);
        float depthR = exp((inner - height) * v3ScaleR.y);
        float depthM = exp((inner - height) * v3ScaleM.z);
        float lightAngle = dot(sun, p) / height;
        float cameraAngle = dot(ray, p) / height;
        float scatterR = startOffsetR + depthR * (ScaleR(lightAngle) - ScaleR(cameraAngle));
        float scatterM = startOffsetM + depthM * (ScaleM(lightAngle) - ScaleM(cameraAngle));
        rayleigh += exp(-scatterR * v3InvWavelengthK4PI) * (depthR * scaledLength);
        mie += exp(-scatterM * v3InvWavelengthK4PI) * (depthM * scaledLength);
        sunHeight += lightAngle;
        p += ray * sampleLength;
    }
    sunHeight /= float(kSamples);

    float cosine = dot(sun, -ray);
    float rayleighPhase = 0.75 * (1.0 + cosine * cosine);
    float miePhase = gtemp * (1.0 + cosine * cosine) / pow(max(g2_add1 - two_g * cosine, 1e-4), 1.5);
    vec3 colour = rayleigh * v3InvWavelengthKrESun * rayleighPhase + mie * KmESun * miePhase;

    float night = mix(fNightFogReduceFactor, 1.0,
                      smoothstep(-abs(fNightFogReduceLimit), abs(fNightFogReduceLimit), sunHeight));
    float fade = smoothstep(fStartFadingHeight, 1.0, r / inner);
    vColour = colour * night * fade;
}
