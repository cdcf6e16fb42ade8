#version 120
// A planet's picture, its night half kept faintly visible. Drawn without
// depth, a ball shows only its faces toward the viewer; the ringed planets
// (TWO_SIDED, drawn with depth) keep both sides of their rings.
uniform sampler2D diffuseMap;

varying float vLight;

void main()
{
#ifndef TWO_SIDED
    if (!gl_FrontFacing)
        discard;
#endif
    vec4 texel = texture2D(diffuseMap, gl_TexCoord[0].xy);
    gl_FragColor = vec4(texel.rgb * (0.1 + 0.9 * vLight), 1.0);
}
