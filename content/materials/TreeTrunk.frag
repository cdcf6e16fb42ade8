#version 120
// Tree trunks: the bark colour lit by the ambient light and one light, faded
// into the fog.
uniform vec4 ambientColour;
uniform vec4 surfaceDiffuse;
uniform vec4 lightDiffuse;
uniform vec4 fogColour;

varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;

void main()
{
    float lenN = length(vNormal), lenL = length(vLightDir);
    float lit = (lenN > 1e-6 && lenL > 1e-6) ? max(dot(vNormal / lenN, vLightDir / lenL), 0.0) : 0.0;
    vec3 colour = surfaceDiffuse.rgb * (ambientColour.rgb + lightDiffuse.rgb * lit);
    gl_FragColor = vec4(mix(colour, fogColour.rgb, vFog), 1.0);
}
