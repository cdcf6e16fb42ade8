#version 120
// The cloud shell: the texture's colour tinted, its alpha (the cloud cover)
// faded by the camera's distance and thinned by the fog; the night side
// takes the night colour of the lighting registry (see DayNight.material).
uniform sampler2D diffuseMap;
uniform vec4 ambientColour;   // the scene's ambient light: it fades the scene in
uniform vec4 tintColor;
uniform float alphaFactor;
uniform vec4 v4AmbientColor;
uniform vec4 v4DayAmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;

varying float vCosSun;         // per vertex (see Clouds.vert)
varying float vFog;

void main()
{
    vec4 texel = texture2D(diffuseMap, gl_TexCoord[0].xy);
    float dayWeight = smoothstep(-0.15, 0.15, vCosSun * fTerminatorClarity + fTerminatorOffset);
    vec3 light = mix(v4AmbientColor.rgb * v4AmbientColor.a, v4DayAmbientColor.rgb * v4DayAmbientColor.a, dayWeight);
    vec3 colour = texel.rgb * tintColor.rgb * light * ambientColour.rgb;
    gl_FragColor = vec4(colour, texel.a * alphaFactor * (1.0 - vFog));
}
