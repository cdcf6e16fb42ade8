#version 120
// Texts laid along curves in the scene (CStaticText3D): every vertex carries
// the slot of its text in position.w, and the text's alpha of this frame is
// element [slot].x of text_parameters. The relief's height reduction scales
// heights above the Earth's radius, as for the grid lines the texts name.
//
// Defines: FOG passes the eye distance on for the linear fog of the scene;
// LIGHTING darkens the letters on the night side of the globe (the day and
// night values come from the lighting registry); SCATTERING also hazes them
// by the atmosphere between the camera and the letters (the scattering
// registry writes the constants).
uniform mat4 worldViewProj;
uniform vec4 text_parameters[100];
uniform vec4 v4ShadeColor;      // the caption shade of the scene; alpha 0 leaves the colour alone
uniform vec4 heightParameters;  // (Earth radius, height factor); radius 0 leaves positions alone

#ifdef FOG
uniform mat4 worldView;
varying float vFogDistance;
#endif

#if defined(LIGHTING) || defined(SCATTERING)
uniform vec4 lightPosition;       // object space; w = 0 for a directional light
uniform vec4 v4AmbientColor;      // the night side: colour, strength
uniform vec4 v4DayAmbientColor;   // the day side: colour, strength
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
#endif

#ifdef SCATTERING
uniform vec4 cameraPosition;      // object space
uniform vec3 v3InvWavelengthK4PI;
uniform vec3 v3InvWavelengthKrESun;
uniform float KmESun;
uniform float gtemp;
uniform float two_g;
uniform float g2_add1;
uniform vec4 v4RadiusValues;      // 1 / outer, outer², inner, inner²
uniform vec3 v3ScaleM;            // scale, Mie scale depth, scale / Mie scale depth
uniform vec3 v3ScaleR;            // Rayleigh scale depth, scale / Rayleigh scale depth, scale function factor
uniform float fStartDepthR;
uniform float fStartDepthM;
uniform float fStartFadingHeight;
uniform float fNightFogReduceFactor;
uniform float fNightFogReduceLimit;
#endif

varying vec4 vColour;

void main()
{
    vec4 position = vec4(gl_Vertex.xyz, 1.0);
    float radius = length(position.xyz);
    if (heightParameters.x > 0.0 && radius > 0.0)
        position.xyz *= (heightParameters.x + (radius - heightParameters.x) * heightParameters.y) / radius;

    int slot = int(gl_Vertex.w + 0.5);
    vec3 shade = mix(vec3(1.0), v4ShadeColor.rgb, clamp(v4ShadeColor.a, 0.0, 1.0));
    vColour = vec4(gl_Color.rgb * shade, gl_Color.a * text_parameters[slot].x);

#if defined(LIGHTING) || defined(SCATTERING)
    // Day weight by the Sun's height over the letters (see DayNight.material);
    // the night keeps the letters readable in the night colour.
    vec3 up = radius > 0.0 ? position.xyz / length(position.xyz) : vec3(0.0, 0.0, 1.0);
    vec3 toLight = lightPosition.xyz - position.xyz * lightPosition.w;
    float cosSun = dot(up, toLight) / max(length(toLight), 1e-6);
    float day = smoothstep(-0.15, 0.15, cosSun * fTerminatorClarity + fTerminatorOffset);
    vec3 night = vec3(0.45) + v4AmbientColor.rgb * v4AmbientColor.a;
    vec3 lit = mix(night, max(v4DayAmbientColor.rgb * v4DayAmbientColor.a, vec3(0.45)), day);
    vColour.rgb *= lit;
#endif

#ifdef SCATTERING
    // Out-scattering along the view ray from the camera (or where the ray
    // enters the atmosphere) to the letters, and the light scattered in.
    vec3 ray = position.xyz - cameraPosition.xyz;
    float far = length(ray);
    vec3 direction = far > 0.0 ? ray / far : vec3(0.0, 0.0, 1.0);
    float outer2 = v4RadiusValues.y;
    float b = 2.0 * dot(cameraPosition.xyz, direction);
    float c = dot(cameraPosition.xyz, cameraPosition.xyz) - outer2;
    float near = max(0.0, 0.5 * (-b - sqrt(max(0.0, b * b - 4.0 * c))));
    float length_ = max(far - near, 0.0);
    float height = max(length(position.xyz) - v4RadiusValues.z, 0.0);
    float depthR = exp(-height * v3ScaleR.y) * fStartDepthR;
    float depthM = exp(-height * v3ScaleM.z) * fStartDepthM;
    float opticalDepth = length_ * v3ScaleM.x * (depthR + depthM) * v3ScaleR.z;
    vec3 attenuation = exp(-opticalDepth * (v3InvWavelengthK4PI + vec3(KmESun * 0.05)));
    float cosView = dot(direction, toLight) / max(length(toLight), 1e-6);
    float mie = gtemp * (1.0 + cosView * cosView) / pow(max(g2_add1 - two_g * cosView, 1e-4), 1.5);
    vec3 inScatter = (v3InvWavelengthKrESun + vec3(KmESun * mie)) * (1.0 - attenuation) * day;
    // Letters high above the ground fade out of the haze; at night it thins.
    float fading = clamp(height / max(fStartFadingHeight, 1e-4), 0.0, 1.0);
    float nightReduce = mix(max(fNightFogReduceLimit, 1.0 - fNightFogReduceFactor), 1.0, day);
    vColour.rgb = mix(vColour.rgb * attenuation + inScatter * 0.1, vColour.rgb, fading) * nightReduce
                + vColour.rgb * (1.0 - nightReduce);
#endif

#ifdef FOG
    vFogDistance = length((worldView * position).xyz);
#endif
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = worldViewProj * position;
}
