#version 120
// A star of the constellations' view: a quad of one size about its centre
// (the normal), drawn here as a square of pixels round where the centre
// falls on the screen, sized and faded by its magnitude (texture
// coordinates 2, x), twinkling at its own two rates (texture coordinates 1).
// Its side is (minScale + scaleAmplitude b) star units of kPixelsPerUnit
// pixels each, times "scaleFactor" (the screen scale), whatever the zoom.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;  // width, height in pixels
uniform float twinkleAmbient;
uniform float time1;
uniform float time2;
uniform float alpha;
uniform float minVisibleMagn;
uniform float magnAmplitude;
uniform float minScale;
uniform float scaleAmplitude;
uniform float scaleFactor;

varying vec4 vColour;
varying float vSide;  // the square's side in pixels

const float kPixelsPerUnit = 4.0;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec3 centre = gl_Normal;
    float magnitude = gl_MultiTexCoord2.x;
    vec2 rates = gl_MultiTexCoord1.xy;

    float b = magnAmplitude > 0.0 ? clamp((minVisibleMagn - magnitude) / magnAmplitude, 0.0, 1.0) : 1.0;
    float shown = magnitude < minVisibleMagn ? 1.0 : 0.0;
    vSide = max(minScale + scaleAmplitude * b, 0.0) * kPixelsPerUnit * scaleFactor * shown;

    float phase = 6.2831853 * fract(centre.x * 1.3e-8 + centre.y * 2.1e-8 + centre.z * 0.7e-8);
    float t = 0.5 + 0.25 * (sin(time1 * rates.x + phase) + sin(time2 * rates.y + 2.0 * phase));
    float steady = clamp(twinkleAmbient, 0.0, 1.0);
    vColour = vec4(gl_Color.rgb, (0.45 + 0.55 * b) * (steady + (1.0 - steady) * t) * alpha * shown);

    // On the far plane: the sphere lies far beyond the far clip distance.
    vec4 position = worldViewProj * vec4(centre, 1.0);
    position.xy += (gl_MultiTexCoord0.xy - vec2(0.5)) * (vSide + 1.0) * 2.0 / viewportSize.xy * position.w;
    gl_Position = position.xyww;
}
