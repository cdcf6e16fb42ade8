#version 120
// The air's glow: a flat ring around the globe's centre in the node's XZ
// plane, which the scene turns to face the camera (its Y axis points from the
// camera to the centre). Seen from nearby, the globe's outline is not the
// circle of its radius through the centre but the smaller circle where the
// lines of sight touch it, nearer to the camera; the ring is bent onto it.
uniform mat4 worldViewProj;
uniform vec4 v3AngleContortion;  // sin a, cos a, 1 - cos a; a the globe's angular radius
uniform vec4 heightParameters;   // Earth radius, how far the glow reaches (1 = as built), -, -
uniform vec4 lightPosition;      // object space; w = 0 for a directional light

varying float vHeight;           // distance from the outline in Earth radii
varying float vSunSide;          // 1 where the outline faces the Sun, 0 where it faces away

void main()
{
    float radius = max(heightParameters.x, 1.0);
    float r = length(gl_Vertex.xz);
    // The glow's thickness beyond the Earth's radius follows the height factor.
    float bent = radius + (r - radius) * heightParameters.y;
    vec2 direction = r > 0.0 ? gl_Vertex.xz / r : vec2(0.0);
    vec3 position = vec3(direction.x * bent * v3AngleContortion.y,
                         -bent * v3AngleContortion.x,
                         direction.y * bent * v3AngleContortion.y);
    vHeight = r / radius - 1.0;

    vec3 toLight = lightPosition.xyz - position * lightPosition.w;
    float len = length(toLight);
    vec3 outward = vec3(direction.x, 0.0, direction.y);
    vSunSide = len > 0.0 ? clamp(dot(outward, toLight / len) * 0.5 + 0.5, 0.0, 1.0) : 1.0;

    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = worldViewProj * vec4(position, 1.0);
}
