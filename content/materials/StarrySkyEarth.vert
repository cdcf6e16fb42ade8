#version 120
// A star of the field round the globe: its quad as built, its colour and
// alpha from the vertex, twinkling by its two random phases. The quad's side
// on the sphere carries the star's magnitude (the brightest star the widest,
// "minScale" + "scaleAmplitude" star units, a star at the limit "minScale");
// the fragment program draws a sharp round point of a few pixels in it
// (StarrySkyEarth.frag), so the quads must stay wider on the screen than the
// largest point.
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform mat4 projection;
uniform vec4 viewportSize;  // width, height in pixels
uniform float twinkleAmbient;
uniform float time1;
uniform float time2;
uniform float alpha;
uniform float minScale;
uniform float scaleAmplitude;

varying vec4 vColour;
// x: star units a pixel of the quad's side stands for, y: minScale,
// z: scaleAmplitude.
varying vec3 vScale;

// A star unit: 500000 scene units on the star sphere of radius 3e8.
const float kRadiansPerUnit = 500000.0 / 3.0e8;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec2 phase = gl_MultiTexCoord1.xy;
    float t = 0.5 + 0.25 * (sin(time1 + 2.0 * phase.x) + sin(time2 + 2.0 * phase.y));
    float steady = clamp(twinkleAmbient, 0.0, 1.0);
    vColour = vec4(gl_Color.rgb, gl_Color.a * (steady + (1.0 - steady) * t) * alpha);

    // Pixels a radian near the middle of the picture; off the middle a quad
    // of the same angle covers more pixels, by 1 / cos^1.5 of its angle from
    // the line of sight on average over its two sides.
    float pixelsPerRadian = projection[1][1] * viewportSize.y * 0.5;
    vec3 view = (worldView * gl_Vertex).xyz;
    float offAxis = max(-view.z / max(length(view), 1e-6), 0.05);
    vScale = vec3(pow(offAxis, 1.5) / (pixelsPerRadian * kRadiansPerUnit), minScale, scaleAmplitude);

    // On the far plane: the sphere lies far beyond the far clip distance.
    gl_Position = (worldViewProj * gl_Vertex).xyww;
}
