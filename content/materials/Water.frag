#version 120
// Animated ocean water: the ocean's texture with a highlight of the light at
// sun_position on a surface rippled by three bump layers. DAYNIGHT darkens
// the night side as the globe's day/night materials do (see DayNight.material)
// and keeps the highlight to the day side; SCATTERING adds the atmosphere's
// glow towards the rim of the day side.
uniform sampler2D diffuseMap;
uniform sampler2D bumpMap1;
uniform sampler2D bumpMap2;
uniform sampler2D bumpMap3;
uniform vec4 ambientColour;   // the scene's ambient light: it fades the scene in
uniform vec4 surfaceDiffuse;
uniform float diffuseLevel;
uniform float specularLevel;
uniform float specularPower;
uniform float bumpStrength;
uniform vec4 ambient;         // added light of the water
#ifdef DAYNIGHT
uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;
uniform vec4 v4DayAmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
varying vec3 vLightDir;
varying vec3 vObjectNormal;
#endif

varying vec2 vUv;
varying vec2 vBumpUv1;
varying vec2 vBumpUv2;
varying vec2 vBumpUv3;
varying vec3 vNormal;
varying vec3 vEast;
varying vec3 vNorth;
varying vec3 vToSun;
varying vec3 vToCamera;
varying vec4 vFog;  // the horizon fog: rgb its colour, a how much of it

const float kTerminatorHalfWidth = 0.15;
const float kDayFloor = 0.35;
// The bump layers' finest ripples are about a thirteenth of a tile long. A
// pixel wider than about half of that samples them too sparsely: from afar
// their normals would break the glint into streaks and moire, so over this
// span of tiles a pixel the ripples fade into flat water.
const float kRippleFadeStart = 0.03;
const float kRippleFadeEnd = 0.08;

vec3 SafeNormalize(vec3 v)
{
    float len = length(v);
    return len > 1e-6 ? v / len : vec3(0.0);
}

// 1 where the picture resolves the ripples, falling to 0 as a pixel grows
// across the densest bump layer.
float RippleDetail()
{
    vec2 across = dFdx(vBumpUv2);
    vec2 down = dFdy(vBumpUv2);
    float tilesPerPixel = sqrt(max(dot(across, across), dot(down, down)));
    return 1.0 - smoothstep(kRippleFadeStart, kRippleFadeEnd, tilesPerPixel);
}

void main()
{
    vec3 n = SafeNormalize(vNormal);
    vec3 ripple = texture2D(bumpMap1, vBumpUv1).xyz + texture2D(bumpMap2, vBumpUv2).xyz +
                  texture2D(bumpMap3, vBumpUv3).xyz - vec3(1.5);
    float strength = bumpStrength * RippleDetail();
    vec3 rippled = SafeNormalize(n + strength * (ripple.x * SafeNormalize(vEast) + ripple.y * SafeNormalize(vNorth)));

    vec3 h = SafeNormalize(SafeNormalize(vToSun) + SafeNormalize(vToCamera));
    float specular = specularLevel * pow(max(dot(rippled, h), 0.0), max(specularPower, 1.0));

    vec4 texel = texture2D(diffuseMap, vUv);
    vec3 colour = texel.rgb * surfaceDiffuse.rgb * diffuseLevel;
#ifdef DAYNIGHT
    vec3 objectNormal = SafeNormalize(vObjectNormal);
    float cosSun = dot(objectNormal, SafeNormalize(vLightDir));
    float dayWeight = smoothstep(-kTerminatorHalfWidth, kTerminatorHalfWidth,
                                 cosSun * fTerminatorClarity + fTerminatorOffset);
    vec3 dayLight = v4DayAmbientColor.rgb * v4DayAmbientColor.a * mix(kDayFloor, 1.0, max(cosSun, 0.0));
    vec3 nightLight = v4AmbientColor.rgb * v4AmbientColor.a;
    colour = colour * mix(nightLight, dayLight, dayWeight) + (ambient.rgb + vec3(specular)) * dayWeight;
#ifdef SCATTERING
    float rim = 1.0 - max(dot(n, SafeNormalize(vToCamera)), 0.0);
    colour += vec3(0.25, 0.45, 0.9) * 0.3 * pow(rim, 3.0) * smoothstep(-0.2, 0.3, cosSun);
#endif
#else
    colour += ambient.rgb + vec3(specular);
#endif
    // Towards the horizon the sea fades into the fog's colour.
    colour = mix(colour, vFog.rgb, vFog.a);
    gl_FragColor = vec4(colour * ambientColour.rgb, surfaceDiffuse.a);
}
