#version 120
// Animated ocean water: three bump layers drifting across the ocean's texture
// at their own speeds, and the vectors of the moving highlight. The globe's
// centre is the object's origin and its axis object space z.
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec4 heightParameters;  // (Earth radius, height factor); radius 0 leaves positions alone
uniform vec4 cameraPosition;    // world space
uniform vec3 sun_position;      // world space: the highlight's light
uniform float time;             // seconds of the water clock
uniform float bumpTile;         // bump repeats round the globe
uniform vec4 bumpDispl1;        // drift of each bump layer, bump tiles per second
uniform vec4 bumpDispl2;
uniform vec4 bumpDispl3;
#ifdef DAYNIGHT
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
varying vec3 vLightDir;
varying vec3 vObjectNormal;
#endif

// The horizon fog, as on the lit globe (see DayNight.vert): the scene's
// linear fog by the distance from the camera, towards one colour in the
// day/night mode and towards the horizon's sector colours in the scattering
// mode; nothing until the fog update writes them.
uniform mat4 worldView;
uniform vec4 fogParams;         // the scene fog: (density, start, end, 1 / (end - start))
#ifdef SCATTERING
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
// from the globe's centre to the camera (sector i: the start vector turned by
// -i sector angles about it), blended between two sectors.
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

varying vec2 vUv;
varying vec2 vBumpUv1;
varying vec2 vBumpUv2;
varying vec2 vBumpUv3;
varying vec3 vNormal;      // world space
varying vec3 vEast;        // world space, along the texture's u
varying vec3 vNorth;       // world space, along the texture's v
varying vec3 vToSun;
varying vec3 vToCamera;

// A bump layer's coordinates, about `tiles` repeats round the globe. The
// ocean's u runs once round it, from 0 at 180 degrees west to 1 at 180
// degrees east: a layer repeats a whole number of times along u, so that its
// ripples run on across the date line without a seam. v runs from pole to
// pole, half as far: half as many repeats keep the ripples square.
vec2 Tiled(vec2 uv, float tiles)
{
    float whole = max(floor(tiles + 0.5), 1.0);
    return uv * vec2(whole, 0.5 * whole);
}

void main()
{
    vec4 position = gl_Vertex;
    float radius = length(position.xyz);
    if (heightParameters.x > 0.0 && radius > 0.0)
        position.xyz *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;

    vUv = gl_MultiTexCoord0.xy;
    vBumpUv1 = Tiled(vUv, bumpTile) + bumpDispl1.xy * time;
    vBumpUv2 = Tiled(vUv, bumpTile * 1.37) + bumpDispl2.xy * time;
    vBumpUv3 = Tiled(vUv, bumpTile * 0.71) + bumpDispl3.xy * time;

    vec3 n = normalize(gl_Normal);
    vec3 east = cross(vec3(0.0, 0.0, 1.0), n);
    east = length(east) > 1e-4 ? normalize(east) : vec3(1.0, 0.0, 0.0);
    vec3 north = cross(n, east);
    mat3 toWorld = mat3(world[0].xyz, world[1].xyz, world[2].xyz);
    vNormal = toWorld * n;
    vEast = toWorld * east;
    vNorth = toWorld * north;

    vec3 worldPosition = (world * position).xyz;
    vToSun = sun_position - worldPosition;
    vToCamera = cameraPosition.xyz - worldPosition;
#ifdef DAYNIGHT
    vObjectNormal = gl_Normal;
    vLightDir = lightPosition.xyz - position.xyz * lightPosition.w;
#endif
#ifdef SCATTERING
    if (nFogSectors > 0)
        vFog = vec4(SectorColour(worldPosition, cameraPosition.xyz), FogAmount(position));
    else
        vFog = vec4(0.0);
#else
    vFog = vec4(v4FogColor.rgb, FogAmount(position) * clamp(v4FogColor.a, 0.0, 1.0));
#endif
    gl_Position = worldViewProj * position;
}
