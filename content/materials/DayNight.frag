#version 120
// Lit globe surfaces: the day side lit by the Sun, the night side dark with the
// city lights showing through. The defines choose where the lights come from:
// NIGHT_WORLD reads the whole world's lights map at the fragment's latitude
// and longitude, NIGHT_PATCH the object's own lights map at its texture
// coordinates. BORDERLINE takes where night begins from the tuning,
// SCATTERING adds the atmosphere's glow towards the rim of the day side.
// The day and night colours and the terminator come from the lighting
// registry (see DayNight.material for the blend).
uniform sampler2D diffuseMap;
uniform vec4 ambientColour;   // the scene's ambient light: it fades the scene in
uniform vec4 surfaceDiffuse;

uniform vec3 v3LightCol;          // the Sun's light where it grazes the surface
uniform vec4 v4AmbientColor;      // the night side: colour, strength
uniform vec4 v4DayAmbientColor;   // the day side: colour, strength
uniform float fTerminatorOffset;  // moves the terminator towards the night side
uniform float fTerminatorClarity; // sharpens it

#ifdef NIGHT_WORLD
uniform sampler2D nightMap;
#endif
#ifdef NIGHT_PATCH
uniform sampler2D lightMap;
#endif
#ifdef BORDERLINE
// The cosine of the Sun's angle where the lights start to fade in, how far
// they take to reach full strength, and the shape of that ramp.
uniform float nightBorderlineAngleStart;
uniform float nightBorderlineAngleWidth;
uniform float nightBorderlinePower;
#endif
#ifdef SCATTERING
varying vec3 vViewDir;
varying vec3 vInScatter;
varying vec3 vExtinction;
varying vec3 vViewExtinction;
#endif

varying vec3 vNormal;
varying vec3 vLightDir;
varying vec3 vPosition;
varying float vOnGlobe;
varying vec4 vFog;  // the horizon fog: rgb its colour, a how much of it

const float PI = 3.14159265;
// Half the width of the day-night blend, in units of the terminator measure.
const float kTerminatorHalfWidth = 0.15;
// The share of the day light that does not depend on the Sun's height.
const float kDayFloor = 0.35;
// How strongly the grazing Sun colours the land along the terminator.
const float kDuskGlow = 0.04;
// City lights are warmer than the lights map's grey, and brighter: the maps
// keep most of their range for the largest cities.
const vec3 kLightsTint = vec3(1.0, 0.88, 0.62);
const float kLightsStrength = 1.5;

vec3 SafeNormalize(vec3 v)
{
    float len = length(v);
    return len > 1e-6 ? v / len : vec3(0.0);
}

// Texture coordinates of the world map at a point of the globe: longitude
// -180..180 across, latitude 90..-90 down. The plain mapping has its seam at
// the date line, where u jumps from 1 to 0 between two pixels: the mipmap
// level taken there would be the smallest, the map's dark average. Where the
// plain mapping jumps, the pixels take the same mapping shifted by one west
// of the prime meridian, which runs on across the date line (the map repeats
// across) and jumps at the prime meridian instead. Everywhere else the two
// change alike, and only their rounding tells them apart: the shifted one is
// taken only where the plain one changes far faster, never on a near tie, or
// pixels next to each other would take different mappings and their mipmap
// level would be the smallest, a dark speck.
vec2 WorldMapCoordinates(vec3 p)
{
    float longitude = atan(p.x, -p.y);
    float latitude = asin(clamp(p.z / max(length(p), 1e-6), -1.0, 1.0));
    float u = longitude / (2.0 * PI) + 0.5;
    float uAcrossDateLine = fract(longitude / (2.0 * PI)) + 0.5;
    if (fwidth(u) > 0.25 && fwidth(uAcrossDateLine) < 0.5 * fwidth(u))
        u = uAcrossDateLine;
    return vec2(u, 0.5 - latitude / PI);
}

// 1 on the day side, 0 on the night side, blended across the terminator.
float DayWeight(float cosSun)
{
    float t = cosSun * fTerminatorClarity + fTerminatorOffset;
    return smoothstep(-kTerminatorHalfWidth, kTerminatorHalfWidth, t);
}

// 1 where the lights show fully, 0 in daylight.
float Night(float cosSun, float dayWeight)
{
#ifdef BORDERLINE
    float k = clamp((cosSun - nightBorderlineAngleStart) / max(nightBorderlineAngleWidth, 1e-3), 0.0, 1.0);
    return pow(1.0 - k, max(nightBorderlinePower, 1e-3));
#else
    return 1.0 - dayWeight;
#endif
}

void main()
{
    vec2 uv = gl_TexCoord[0].xy;
    vec3 n = SafeNormalize(vNormal);
    float cosSun = dot(n, SafeNormalize(vLightDir));

    vec4 texel = texture2D(diffuseMap, uv);
    float dayWeight = DayWeight(cosSun);
    float dusk = 4.0 * dayWeight * (1.0 - dayWeight);
    vec3 dayLight = surfaceDiffuse.rgb * v4DayAmbientColor.rgb * v4DayAmbientColor.a *
                    mix(kDayFloor, 1.0, max(cosSun, 0.0)) + v3LightCol * (kDuskGlow * dusk);
    vec3 nightLight = v4AmbientColor.rgb * v4AmbientColor.a;
    // The Sun's share of the light, and the night's own: its ambient light
    // and the city lights.
    vec3 sunlit = texel.rgb * dayLight * dayWeight;
    vec3 night = texel.rgb * nightLight * (1.0 - dayWeight);

    vec3 lights = vec3(0.0);
#ifdef NIGHT_WORLD
    lights = texture2D(nightMap, WorldMapCoordinates(vPosition)).rgb * vOnGlobe;
#endif
#ifdef NIGHT_PATCH
    lights = texture2D(lightMap, uv).rgb;
#endif
    night += lights * kLightsStrength * kLightsTint * Night(cosSun, dayWeight);

#ifdef SCATTERING
    // The surface seen through the air: the sunlight dimmed on its way in
    // and out, the night's light only on its way out, and the light the air
    // scatters towards the camera added (bluest towards the rim).
    vec3 colour = sunlit * vExtinction + night * vViewExtinction + (vec3(1.0) - exp(-vInScatter * 2.0));
#else
    vec3 colour = sunlit + night;
#endif

    // Towards the horizon the surface fades into the fog's colour.
    colour = mix(colour, vFog.rgb, vFog.a);

#ifdef DIFFUSE_ALPHA
    float alpha = texel.a * surfaceDiffuse.a;
#else
    float alpha = surfaceDiffuse.a;
#endif
    gl_FragColor = vec4(colour * ambientColour.rgb, alpha);
}
