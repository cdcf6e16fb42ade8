#version 120
// Grass blades sway with time, their tips the most (blade texture v runs from
// 0 at the tip to 1 at the root). "uv0" holds both texture coordinates as
// normalised 16-bit values: the blade's in xy, the lightmap's in zw.
uniform mat4 worldViewProj;
uniform vec4 waveDistort;
uniform vec4 lightDistort;
uniform vec4 waveDirx;
uniform vec4 waveDiry;
uniform vec4 waveSpeed;
uniform float time;
attribute vec4 uv0;
#ifdef LIT
// The lit variants: the blades take the light of the ground they stand on,
// whose normal points away from the globe's centre (the object space origin).
uniform vec4 lightPosition;  // object space; w = 0 for a directional light
varying float vCosSun;
#endif

void main()
{
    vec4 position = gl_Vertex;
    float reach = 1.0 - clamp(uv0.y, 0.0, 1.0);
    vec4 phase = 6.2831853 * (time * waveSpeed) + waveDirx * position.x + waveDiry * position.y;
    float across = dot(sin(phase), vec4(0.25));
    float along = dot(cos(phase), vec4(0.25));
    position.xyz += reach * vec3(waveDistort.x * across, waveDistort.y * along, waveDistort.z * across);
    gl_TexCoord[0] = vec4(uv0.xy, 0.0, 1.0);
    gl_TexCoord[1] = vec4(uv0.zw + lightDistort.xy * vec2(across, along), 0.0, 1.0);
    gl_Position = worldViewProj * position;
#ifdef LIT
    vec3 ground = gl_Vertex.xyz;
    vec3 toLight = lightPosition.xyz - ground * lightPosition.w;
    float lengths = length(ground) * length(toLight);
    vCosSun = lengths > 1e-6 ? dot(ground, toLight) / lengths : 1.0;
#endif
}
