#version 120
// The glow's colour across the ring. The plain shell draws the ring's own
// picture; the day and night shell and the scattering shell draw a blue haze
// that is strongest at the outline and fades out above it, bright where the
// Sun stands behind the outline and faint on the night side.
uniform float alpha;             // the shell's opacity
#ifdef TEXTURED
uniform sampler2D diffuseMap;
#endif
#ifdef LIT
// How faint the night side's glow is against the day side's.
uniform float nightGlow;
#endif
#ifdef TINT
uniform vec3 v3LightCol;              // the grazing Sun's colour, any scale
uniform vec3 v3AngleContortionColor;  // .z: how far the side-on air takes that colour
#endif

varying float vHeight;
varying float vSunSide;

const vec3 kAir = vec3(0.35, 0.6, 1.0);
// The glow's reach above the outline, in Earth radii.
const float kThickness = 0.05;

void main()
{
#ifdef TEXTURED
    vec4 colour = texture2D(diffuseMap, gl_TexCoord[0].xy);
#else
    float above = clamp(vHeight / kThickness, 0.0, 1.0);
    float rise = smoothstep(-0.01, 0.0, vHeight);
    vec4 colour = vec4(kAir, rise * pow(1.0 - above, 2.0));
#endif
#ifdef LIT
    float light = mix(nightGlow, 1.0, smoothstep(0.2, 0.7, vSunSide));
    colour.rgb *= light;
    colour.a *= light;
#endif
#ifdef TINT
    float sideOn = 1.0 - abs(vSunSide * 2.0 - 1.0);
    vec3 grazing = v3LightCol / max(max(v3LightCol.r, v3LightCol.g), max(v3LightCol.b, 1e-3));
    colour.rgb = mix(colour.rgb, grazing * max(max(colour.r, colour.g), colour.b),
                     clamp(v3AngleContortionColor.z, 0.0, 1.0) * sideOn);
#endif
    gl_FragColor = vec4(colour.rgb, colour.a * alpha);
}
