#version 120
// A planet's picture, its night half kept faintly visible.
uniform sampler2D diffuseMap;

varying float vLight;

void main()
{
    vec4 texel = texture2D(diffuseMap, gl_TexCoord[0].xy);
    gl_FragColor = vec4(texel.rgb * (0.1 + 0.9 * vLight), 1.0);
}
