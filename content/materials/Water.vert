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
uniform float bumpTile;         // bump repeats across the texture
uniform vec4 bumpDispl1;        // drift of each bump layer, bump tiles per second
uniform vec4 bumpDispl2;
uniform vec4 bumpDispl3;
#ifdef DAYNIGHT
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
varying vec3 vLightDir;
varying vec3 vObjectNormal;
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

void main()
{
    vec4 position = gl_Vertex;
    float radius = length(position.xyz);
    if (heightParameters.x > 0.0 && radius > 0.0)
        position.xyz *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;

    vUv = gl_MultiTexCoord0.xy;
    vec2 tiled = vUv * bumpTile;
    vBumpUv1 = tiled + bumpDispl1.xy * time;
    vBumpUv2 = tiled * 1.37 + bumpDispl2.xy * time;
    vBumpUv3 = tiled * 0.71 + bumpDispl3.xy * time;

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
    gl_Position = worldViewProj * position;
}
