#version 120
// The celestial grid's lines: four vertices a point, spread across the line
// on screen by line_width pixels. The normal carries the incoming and the
// binormal the outgoing segment (signed by the strip corner), chosen by the
// first texture coordinate's u. A short step along that direction gives the
// line's screen direction even where the segment's far end lies behind the
// camera (which stands at the sphere's centre).
uniform mat4 worldViewProj;
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height
uniform float line_width;
uniform float alpha;
uniform float tc_scale;
attribute vec3 binormal;

varying vec4 vColour;
varying float vDash;

void main()
{
    vec3 direction = mix(gl_Normal, binormal, gl_MultiTexCoord0.x);
    float length0 = length(direction);
    vec3 step = length0 > 0.0 ? direction / length0 * max(length(gl_Vertex.xyz) * 1e-4, 1e-3) : vec3(0.0);
    vec4 here = worldViewProj * gl_Vertex;
    vec4 ahead = worldViewProj * vec4(gl_Vertex.xyz + step, 1.0);
    vec2 along = ahead.xy / ahead.w * viewportSize.xy - here.xy / here.w * viewportSize.xy;
    along = length(along) > 0.0 ? normalize(along) : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    here.xy += across * line_width * viewportSize.zw * here.w;
    gl_Position = here;
    vColour = vec4(gl_Color.rgb, gl_Color.a * alpha);
    vDash = tc_scale > 0.0 ? gl_MultiTexCoord1.x / tc_scale : -1.0;
}
