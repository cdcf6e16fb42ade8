#version 120
// The ships' wakes: foam that widens behind the ship, fades towards the
// sides and the end, lit like the sea around it.
uniform sampler2D wavesMap;
uniform vec4 ambientColour;
uniform vec4 lightDiffuse;

varying vec2 vShape;
varying float vLight;

void main()
{
    vec4 foam = texture2D(wavesMap, gl_TexCoord[0].xy);
    float across = abs(vShape.x - 0.5) * 2.0;
    // Narrow at the bow, spreading to the full width at the end.
    float halfWidth = 0.2 + 0.8 * vShape.y;
    float inside = 1.0 - smoothstep(0.6 * halfWidth, halfWidth, across);
    float fade = inside * (1.0 - smoothstep(0.3, 1.0, vShape.y));
    vec3 light = clamp(ambientColour.rgb + lightDiffuse.rgb * vLight, 0.0, 1.0);
    gl_FragColor = vec4(foam.rgb * light, foam.a * fade);
}
