#version 120
// The ships' wakes: the foam picture repeats four times along the wake and
// moves by the ship's scroll; the unscrolled coordinates shape the fade.
uniform mat4 worldViewProj;
uniform vec4 lightPosition;     // object space; w = 0 for a directional light
uniform float texture_scroll_v;

varying vec2 vShape;            // across (0..1), along from the bow (0..1)
varying float vLight;

void main()
{
    vShape = gl_MultiTexCoord0.xy;
    gl_TexCoord[0] = vec4(gl_MultiTexCoord0.x, gl_MultiTexCoord0.y * 4.0 + texture_scroll_v, 0.0, 1.0);
    // The wake lies flat: its normal is the ship's up.
    vec3 toLight = lightPosition.xyz - gl_Vertex.xyz * lightPosition.w;
    float len = length(toLight);
    vLight = len > 1e-6 ? max(toLight.z / len, 0.0) : 0.0;
    gl_Position = worldViewProj * gl_Vertex;
}
