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

void main()
{
    vec4 leaf = texture2D(diffuseMap, gl_TexCoord[0].xy);
    float lenN = length(vNormal), lenL = length(vLightDir);
    float lit = (lenN > 1e-6 && lenL > 1e-6) ? abs(dot(vNormal / lenN, vLightDir / lenL)) : 0.0;
    vec3 colour = leaf.rgb * (ambientColour.rgb + surfaceDiffuse.rgb * lightDiffuse.rgb * lit);
    gl_FragColor = vec4(mix(colour, fogColour.rgb, vFog), leaf.a);
}
