#version 120
// One cloud particle's corner. gl_Vertex holds the particle's centre and its
// alpha; texture set 0 the corner's atlas coordinates and the corner's offset
// from the centre (already stretched by the particle's width and height);
// texture set 1 the spin (-1 .. 1), the width and height factors and a
// reserved value. The quad opens in view space, so it always faces the
// camera, turned by its spin.
uniform mat4 worldView;
uniform mat4 projection;
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
uniform float time;
uniform vec4 particleSize;      // world units across a quad of factor 1
uniform float tcRange;          // the atlas cell
uniform float particleAlpha;
uniform float rotationSpeed;    // radians per second at spin 1
uniform vec4 heightParameters;  // (Earth radius, height factor); radius 0 leaves the height alone
uniform vec4 fogParameters;     // (0, start, end, 1 / (end - start))

varying vec2 vTexCoord;
varying vec3 vNormal;
varying vec3 vLightDir;
varying float vAlpha;

void main()
{
    vec3 centre = gl_Vertex.xyz;
    float radius = length(centre);
    if (heightParameters.x > 0.0 && radius > 0.0)
        centre *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;

    vec2 corner = gl_MultiTexCoord0.zw;
    float angle = gl_MultiTexCoord1.x * (3.14159265 + rotationSpeed * time);
    float c = cos(angle);
    float s = sin(angle);
    vec2 offset = vec2(c * corner.x - s * corner.y, s * corner.x + c * corner.y) * particleSize.xy;

    vec4 viewCentre = worldView * vec4(centre, 1.0);
    gl_Position = projection * (viewCentre + vec4(offset, 0.0, 0.0));

    // A hair inside the atlas cell, so no neighbouring puff bleeds in.
    vec2 cellCorner = gl_MultiTexCoord0.xy - step(0.0, corner) * tcRange;
    vTexCoord = cellCorner + tcRange * (0.01 + 0.98 * step(0.0, corner));

    vNormal = centre;
    vLightDir = lightPosition.xyz - centre * lightPosition.w;
    float fog = clamp((length(viewCentre.xyz) - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    vAlpha = gl_Vertex.w * particleAlpha * (1.0 - fog);
}
