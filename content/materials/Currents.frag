#version 120
// Ocean current ribbons: the ribbon's colour and shape times the stripes,
// faded by alpha; lit, the night side takes on the shade colour.
uniform sampler2D diffuseMap;
uniform sampler2D stripeMap;
uniform float alpha;
#ifdef LIGHTING
uniform vec4 v4ShadeColor;  // rgb, strength in a
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
varying vec3 vNormal;
varying vec3 vLightDir;
#endif

void main()
{
    vec4 ribbon = texture2D(diffuseMap, gl_TexCoord[0].xy);
    vec4 stripes = texture2D(stripeMap, gl_TexCoord[1].xy);
    vec4 colour = vec4(ribbon.rgb * stripes.rgb, ribbon.a * stripes.a * alpha);
#ifdef LIGHTING
    float t = dot(normalize(vNormal), normalize(vLightDir)) * fTerminatorClarity + fTerminatorOffset;
    float night = 1.0 - smoothstep(-0.15, 0.15, t);
    colour.rgb = mix(colour.rgb, colour.rgb * v4ShadeColor.rgb, clamp(v4ShadeColor.a, 0.0, 1.0) * night);
#endif
    gl_FragColor = colour;
}
