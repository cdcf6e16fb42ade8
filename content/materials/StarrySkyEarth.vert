#version 120
// A star of the field round the globe: its quad as built, its colour and
// alpha from the vertex, twinkling by its two random phases.
uniform mat4 worldViewProj;
uniform float twinkleAmbient;
uniform float time1;
uniform float time2;
uniform float alpha;

varying vec4 vColour;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec2 phase = gl_MultiTexCoord1.xy;
    float t = 0.5 + 0.25 * (sin(time1 + 2.0 * phase.x) + sin(time2 + 2.0 * phase.y));
    float steady = clamp(twinkleAmbient, 0.0, 1.0);
    vColour = vec4(gl_Color.rgb, gl_Color.a * (steady + (1.0 - steady) * t) * alpha);
    // On the far plane: the sphere lies far beyond the far clip distance.
    gl_Position = (worldViewProj * gl_Vertex).xyww;
}
