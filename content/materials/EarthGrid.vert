#version 120
// The globe grid's lines (CLineRenderable with four vertices a point, spread
// across the line on screen by line_width pixels). A line fades towards the
// globe's rim and is gone on its far side:
//   fade = clamp((d . c - MinAlpha) / (1 - MinAlpha), 0, 1) ^ AlphaPower
// with d the direction of the point from the globe's centre and c that of
// the camera; alpha_params = (MinAlpha, alpha, 1 / (1 - MinAlpha), AlphaPower).
// The distance along a dashed line arrives in texture coordinate 1 and is
// divided by tc_scale (the dash length; 0 draws the line whole).
//
// LIGHTING darkens the lines on the night side of the globe (the constants
// of the lighting registry), for the material sets' templates.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;    // width, height, 1 / width, 1 / height
uniform vec4 cameraPosition;  // object space
uniform float line_width;
uniform vec4 alpha_params;
uniform vec4 v4ShadeColor;    // colour, strength; strength 0 leaves the colour alone
uniform float tc_scale;
attribute vec3 binormal;      // outgoing direction; the incoming one is the normal

#ifdef LIGHTING
uniform vec4 lightPosition;       // object space; w = 0 for a directional light
uniform vec4 v4AmbientColor;      // the night side: colour, strength
uniform vec4 v4DayAmbientColor;   // the day side: colour, strength
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
#endif

varying vec4 vColour;
varying float vDash;

void main()
{
    vec3 direction = mix(gl_Normal, binormal, gl_MultiTexCoord0.x);
    vec4 here = worldViewProj * gl_Vertex;
    vec4 ahead = worldViewProj * vec4(gl_Vertex.xyz + direction, 1.0);
    vec2 along = ahead.xy / ahead.w * viewportSize.xy - here.xy / here.w * viewportSize.xy;
    along = length(along) > 0.0 ? normalize(along) : vec2(1.0, 0.0);
    vec2 across = vec2(-along.y, along.x);
    here.xy += across * line_width * viewportSize.zw * here.w;
    gl_Position = here;

    float radius = length(gl_Vertex.xyz);
    vec3 d = radius > 0.0 ? gl_Vertex.xyz / radius : vec3(0.0);
    vec3 c = length(cameraPosition.xyz) > 0.0 ? normalize(cameraPosition.xyz) : vec3(0.0);
    float facing = clamp((dot(d, c) - alpha_params.x) * alpha_params.z, 0.0, 1.0);
    float fade = pow(facing, max(alpha_params.w, 1e-4)) * alpha_params.y;

    vec3 shade = mix(vec3(1.0), v4ShadeColor.rgb, clamp(v4ShadeColor.a, 0.0, 1.0));
    vColour = vec4(gl_Color.rgb * shade, gl_Color.a * fade);

#ifdef LIGHTING
    vec3 toLight = lightPosition.xyz - gl_Vertex.xyz * lightPosition.w;
    float cosSun = dot(d, toLight) / max(length(toLight), 1e-6);
    float day = smoothstep(-0.15, 0.15, cosSun * fTerminatorClarity + fTerminatorOffset);
    vec3 night = vec3(0.45) + v4AmbientColor.rgb * v4AmbientColor.a;
    vec3 lit = mix(night, max(v4DayAmbientColor.rgb * v4DayAmbientColor.a, vec3(0.45)), day);
    vColour.rgb *= lit;
#endif

    vDash = tc_scale > 0.0 ? gl_MultiTexCoord1.x / tc_scale : -1.0;
}
