#version 120
// The planes' bodies: the livery lit by the scene's ambient light and the
// Sun, faded by texture unit 0's manual alpha (the horizon fade, kept by the
// fixed-function texture environment), by the zoom (baseAlpha) and by the
// edge fade, and blended into the fog colour.
uniform sampler2D diffuseMap;
uniform vec4 ambientColour;
uniform vec4 surfaceDiffuse;
uniform vec4 lightDiffuse;
uniform vec4 fogColour;
uniform float baseAlpha;

varying vec3 vNormal;
varying vec3 vLightDir;
varying float vFog;
varying float vEdgeAlpha;

vec3 SafeNormalize(vec3 v)
{
    float len = length(v);
    return len > 1e-6 ? v / len : vec3(0.0);
}

void main()
{
    vec4 texel = texture2D(diffuseMap, gl_TexCoord[0].xy);
    float lambert = max(dot(SafeNormalize(vNormal), SafeNormalize(vLightDir)), 0.0);
    vec3 colour = texel.rgb * (ambientColour.rgb + surfaceDiffuse.rgb * lightDiffuse.rgb * lambert);
    colour = mix(colour, fogColour.rgb, vFog);
    float alpha = texel.a * gl_TextureEnvColor[0].a * baseAlpha * vEdgeAlpha;
    gl_FragColor = vec4(colour, alpha);
}
