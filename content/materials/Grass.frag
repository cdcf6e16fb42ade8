#version 120
// Grass blades: the blade texture shaded by the surface's lightmap, faded by
// alpha; alpha rejection cuts the gaps between the blades.
uniform sampler2D diffuseMap;
uniform sampler2D lightMap;
uniform float alpha;

void main()
{
    vec4 blade = texture2D(diffuseMap, gl_TexCoord[0].xy);
    vec3 light = texture2D(lightMap, gl_TexCoord[1].xy).rgb;
    gl_FragColor = vec4(blade.rgb * light, blade.a * alpha);
}
