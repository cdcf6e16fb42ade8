#version 120
// The Moon's picture, lit by the Sun above the ambient floor. Drawn without
// depth, it shows only its faces toward the viewer.
uniform sampler2D diffuseMap;
uniform vec3 ambient;
uniform float power;

varying float vLight;

void main()
{
    if (!gl_FrontFacing)
        discard;
    vec4 texel = texture2D(diffuseMap, gl_TexCoord[0].xy);
    float light = pow(vLight, max(power, 0.01));
    gl_FragColor = vec4(texel.rgb * clamp(ambient + vec3(light), 0.0, 1.0), 1.0);
}
