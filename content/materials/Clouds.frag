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
    // The clouds are white: the texture carries their cover alone, either in
    // the alpha of white pixels or as a single luminance channel (opaque), so
    // that red times alpha is the cover in both.
    vec4 texel = texture2D(diffuseMap, gl_TexCoord[0].xy);
    float cover = texel.r * texel.a;
    float dayWeight = smoothstep(-0.15, 0.15, vCosSun * fTerminatorClarity + fTerminatorOffset);
    vec3 light = mix(v4AmbientColor.rgb * v4AmbientColor.a, v4DayAmbientColor.rgb * v4DayAmbientColor.a, dayWeight);
    vec3 colour = tintColor.rgb * light * ambientColour.rgb;
    gl_FragColor = vec4(colour, cover * alphaFactor * (1.0 - vFog));
}
