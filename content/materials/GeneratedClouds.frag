#version 120
// A cloud particle: the atlas puff tinted and lit like the cloud shell (the
// night colour of the lighting registry on the night side, see
// DayNight.material), its alpha faded by the particle's own.
uniform sampler2D diffuseMap;
uniform vec4 ambientColour;   // the scene's ambient light: it fades the scene in
uniform vec4 tintColor;
uniform vec4 v4AmbientColor;
uniform vec4 v4DayAmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;

varying vec2 vTexCoord;
varying vec3 vNormal;
varying vec3 vLightDir;
varying float vAlpha;

vec3 SafeNormalize(vec3 v)
{
    float len = length(v);
    return len > 1e-6 ? v / len : vec3(0.0);
}

void main()
{
    vec4 texel = texture2D(diffuseMap, vTexCoord);
    float cosSun = dot(SafeNormalize(vNormal), SafeNormalize(vLightDir));
    float dayWeight = smoothstep(-0.15, 0.15, cosSun * fTerminatorClarity + fTerminatorOffset);
    vec3 light = mix(v4AmbientColor.rgb * v4AmbientColor.a, v4DayAmbientColor.rgb * v4DayAmbientColor.a, dayWeight);
    gl_FragColor = vec4(texel.rgb * tintColor.rgb * light * ambientColour.rgb, texel.a * clamp(vAlpha, 0.0, 1.0));
}
