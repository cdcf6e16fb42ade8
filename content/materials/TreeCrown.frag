#version 120
// Tree crowns and branches: the leaf texture lit by the ambient light and one
// light from either side of the sheet, faded into the fog. Alpha rejection
// cuts the gaps between the leaves.
uniform sampler2D diffuseMap;
uniform vec4 ambientColour;
uniform vec4 surfaceDiffuse;
uniform vec4 lightDiffuse;
uniform vec4 fogColour;

varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;
#ifdef LIT
// The lit variants darken the tree towards the night side as the lit globe
// does: day and night ambient colours blended across the terminator, which
// the lighting effect's constants move and sharpen.
uniform vec4 v4AmbientColor;      // the night side: colour, strength
uniform vec4 v4DayAmbientColor;   // the day side: colour, strength
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
varying float vCosSun;
const float kTerminatorHalfWidth = 0.15;

vec3 DayNight(vec3 colour)
{
    float day = smoothstep(-kTerminatorHalfWidth, kTerminatorHalfWidth,
                           vCosSun * fTerminatorClarity + fTerminatorOffset);
    return colour * mix(v4AmbientColor.rgb * v4AmbientColor.a, v4DayAmbientColor.rgb * v4DayAmbientColor.a, day);
}
#endif

void main()
{
    vec4 leaf = texture2D(diffuseMap, gl_TexCoord[0].xy);
    float lenN = length(vNormal), lenL = length(vLightDir);
    float lit = (lenN > 1e-6 && lenL > 1e-6) ? abs(dot(vNormal / lenN, vLightDir / lenL)) : 0.0;
    vec3 colour = leaf.rgb * (ambientColour.rgb + surfaceDiffuse.rgb * lightDiffuse.rgb * lit);
#ifdef LIT
    colour = DayNight(colour);
#endif
    gl_FragColor = vec4(mix(colour, fogColour.rgb, vFog), leaf.a);
}
