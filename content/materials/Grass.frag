#version 120
// Grass blades: the blade texture shaded by the surface's lightmap, faded by
// alpha; alpha rejection cuts the gaps between the blades. The lit variants
// (LIT) darken the blades towards the night side as the lit globe does: day
// and night ambient colours blended across the terminator, which the
// lighting effect's constants move and sharpen; on the night side the blades
// are gone.
uniform sampler2D diffuseMap;
uniform sampler2D lightMap;
uniform float alpha;
#ifdef LIT
uniform vec4 v4AmbientColor;      // the night side: colour, strength
uniform vec4 v4DayAmbientColor;   // the day side: colour, strength
uniform float fTerminatorOffset;  // moves the terminator towards the night side
uniform float fTerminatorClarity; // sharpens it
varying float vCosSun;
const float kTerminatorHalfWidth = 0.15;
#endif

void main()
{
    vec4 blade = texture2D(diffuseMap, gl_TexCoord[0].xy);
    vec3 colour = blade.rgb * texture2D(lightMap, gl_TexCoord[1].xy).rgb;
    float opacity = blade.a * alpha;
#ifdef LIT
    float day = smoothstep(-kTerminatorHalfWidth, kTerminatorHalfWidth,
                           vCosSun * fTerminatorClarity + fTerminatorOffset);
    vec3 dayLight = v4DayAmbientColor.rgb * v4DayAmbientColor.a;
    vec3 nightLight = v4AmbientColor.rgb * v4AmbientColor.a;
    colour *= mix(nightLight, dayLight, day);
    // The blades go with the daylight, as the ground's city lights come: the
    // alpha test cuts them where the day has fallen to half, so that no dark
    // blade covers the lights of the night side.
    opacity *= day;
#endif
    gl_FragColor = vec4(colour, opacity);
}
