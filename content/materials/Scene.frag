#version 120
// Scene templates: the diffuse texture lit by the scene's ambient light and one
// light, with the optional alpha, light, bump and environment maps that the
// template's defines switch on.
uniform sampler2D diffuseMap;
uniform vec4 ambientColour;   // scene ambient times the pass ambient
uniform vec4 surfaceDiffuse;
uniform vec4 emissive;
uniform vec4 lightDiffuse;

#ifdef DIFFUSE_ALPHA
uniform float alphaFactor;    // fades the whole object: 1 as the texture is, 0 gone
#endif
#ifdef ALPHA_MAP
uniform sampler2D alphaMap;
#endif
#ifdef LIGHTMAP
uniform sampler2D lightMap;
#endif
#ifdef BUMP
uniform sampler2D bumpMap;
varying vec3 vTangent;
varying vec3 vBinormal;
#endif
#ifdef ENVIRONMENT
uniform sampler2D environmentMap;
varying vec3 vViewDir;
#endif
#ifdef ENV_ALPHA
uniform sampler2D envAlphaMap;
#endif

varying vec3 vNormal;
varying vec3 vLightDir;

// Normalised, or zero for a zero vector.
vec3 SafeNormalize(vec3 v)
{
    float len = length(v);
    return len > 1e-6 ? v / len : vec3(0.0);
}

void main()
{
    vec2 uv = gl_TexCoord[0].xy;
    vec3 n = SafeNormalize(vNormal);
#ifdef BUMP
    vec3 t = SafeNormalize(vTangent);
    vec3 b = SafeNormalize(vBinormal);
    vec3 bump = texture2D(bumpMap, uv).xyz * 2.0 - 1.0;
    if (dot(t, t) > 0.0 && dot(b, b) > 0.0)
        n = SafeNormalize(t * bump.x + b * bump.y + n * bump.z);
#endif
    float lambert = max(dot(n, SafeNormalize(vLightDir)), 0.0);

    vec4 texel = texture2D(diffuseMap, uv);
    vec3 light = ambientColour.rgb + surfaceDiffuse.rgb * lightDiffuse.rgb * lambert + emissive.rgb;
#ifdef LIGHTMAP
    light *= texture2D(lightMap, gl_TexCoord[1].xy).rgb;
#endif
    vec3 colour = texel.rgb * light;

#ifdef DIFFUSE_ALPHA
    float alpha = texel.a * surfaceDiffuse.a * alphaFactor;
#else
    float alpha = surfaceDiffuse.a;
#endif
#ifdef ALPHA_MAP
    alpha *= texture2D(alphaMap, uv).r;
#endif

#ifdef ENVIRONMENT
    vec3 r = reflect(-SafeNormalize(vViewDir), n);
    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
    vec2 sphere = m > 0.0 ? r.xy / m + 0.5 : vec2(0.5);
    float reflectivity = 1.0;
#ifdef ENV_ALPHA
    reflectivity = texture2D(envAlphaMap, uv).r;
#endif
    colour = mix(colour, texture2D(environmentMap, sphere).rgb, reflectivity * 0.5);
#endif

    gl_FragColor = vec4(colour, alpha);
}
