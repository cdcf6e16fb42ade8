#version 120
// The cloud shell: its height above the Earth's radius scaled by the height
// factor, the distance from the camera for the linear fog, and the cosine of
// the Sun's angle in object space (the globe's centre is the origin). The
// cosine is taken per vertex: across one cell of the shell it runs as good as
// linearly, and the fragments, of which there are far more, only interpolate it.
//
// The shell is seen from both sides, but its far half lies behind the globe
// except for the thin rim beside the globe's outline. The shell comes in
// patches whose vertices are their own; each vertex carries its patch's
// centre (longitude, latitude in the second texture coordinates) and the
// angle from there to the patch's farthest vertex (the third's first). When
// the globe hides the whole patch, every vertex of it is moved to the globe's
// centre: its triangles fall to a point and are not rasterised at all, and
// the picture is the same. The globe is the sphere of radius occluder.x about
// the world's origin; occluder.y is 1 for a shell with such patches (else
// nothing is moved), occluder.z the shell's largest radius over its smallest.
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform mat4 world;
uniform mat4 viewProj;
uniform vec3 cameraPosition;    // world space
uniform vec4 occluder;          // (globe radius, patches, radius spread); radius 0: nothing is hidden
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
uniform vec4 heightParameters;  // (Earth radius, height factor); radius 0 leaves the shell alone
uniform vec4 fogParameters;     // (0, start, end, 1 / (end - start))

varying float vCosSun;
varying float vFog;             // 0 clear, 1 fully fogged

vec3 SafeNormalize(vec3 v)
{
    float len = length(v);
    return len > 1e-6 ? v / len : vec3(0.0);
}

// Whether the globe hides every point of the shell within an angle of a
// direction (in world space). Seen from the camera, the globe hides the points
// of a shell about its centre that lie farther than an angle from the
// camera's direction: that of the globe's outline, acos(r / d), and beyond it
// that of the shell's point behind the outline, acos(r / shell radius), which
// grows with the radius (the largest the shell has is taken).
bool HiddenPatch(vec3 centre, float reach, float radius)
{
    float distance = length(cameraPosition);
    float r = occluder.x;
    float hidden = acos(r / distance) + acos(min(r / (radius * occluder.z), 1.0)) + reach;
    return hidden < 3.14159 && dot(normalize(centre), cameraPosition) <= cos(hidden) * distance;
}

void main()
{
    vec4 position = gl_Vertex;
    float radius = length(position.xyz);
    if (heightParameters.x > 0.0 && radius > 0.0)
        position.xyz *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec3 lightDir = lightPosition.xyz - position.xyz * lightPosition.w;
    vCosSun = dot(SafeNormalize(gl_Normal), SafeNormalize(lightDir));
    float distance = length((worldView * position).xyz);
    vFog = clamp((distance - fogParameters.y) * fogParameters.w, 0.0, 1.0);
    gl_Position = worldViewProj * position;

    if (occluder.x > 0.0 && occluder.y > 0.0 && dot(cameraPosition, cameraPosition) > occluder.x * occluder.x) {
        vec2 patch = gl_MultiTexCoord1.xy;
        vec3 centre = vec3(cos(patch.y) * sin(patch.x), -cos(patch.y) * cos(patch.x), sin(patch.y));
        if (HiddenPatch(mat3(world) * centre, gl_MultiTexCoord2.x, length((world * position).xyz)))
            gl_Position = viewProj * vec4(0.0, 0.0, 0.0, 1.0);
    }
}
