#version 120
// The constellations' figure and boundary lines: a segment is a quad whose
// two ends each come twice, once with the segment's direction as normal and
// once against it. Both copies are pushed apart across the segment on
// screen, line_width pixels in all.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height
uniform float line_width;
uniform vec4 color;
uniform float alpha;

varying vec4 vColour;

void main()
{
    vec4 here = worldViewProj * gl_Vertex;
    // A step along the segment, long enough to survive the star sphere's
    // scale in single precision.
    vec3 step = gl_Normal * max(length(gl_Vertex.xyz) * 1e-3, 1.0);
    vec4 ahead = worldViewProj * vec4(gl_Vertex.xyz + step, 1.0);
    vec2 along = ahead.xy / ahead.w * viewportSize.xy - here.xy / here.w * viewportSize.xy;
    along = length(along) > 0.0 ? normalize(along) : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    here.xy += across * line_width * viewportSize.zw * here.w;
    // On the far plane: the sphere lies far beyond the far clip distance.
    gl_Position = here.xyww;
    vColour = vec4(color.rgb, color.a * alpha);
}
