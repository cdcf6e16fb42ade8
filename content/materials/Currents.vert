#version 120
// Ocean current ribbons: the ribbon's own texture on the first set, the
// flowing stripes on the set tcSet names, moved along by texture_scroll_v.
uniform mat4 worldViewProj;
uniform float tcSet;
uniform float texture_scroll_v;
#ifdef LIGHTING
uniform vec4 lightPosition;  // object space; w = 0 for a directional light
varying vec3 vNormal;
varying vec3 vLightDir;
#endif

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec2 stripes = mix(gl_MultiTexCoord0.xy, gl_MultiTexCoord1.xy, clamp(tcSet, 0.0, 1.0));
    // A growing offset moves the stripes forward along the ribbon.
    gl_TexCoord[1] = vec4(stripes.x, stripes.y - texture_scroll_v, 0.0, 1.0);
#ifdef LIGHTING
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - gl_Vertex.xyz * lightPosition.w;
#endif
    gl_Position = worldViewProj * gl_Vertex;
}
