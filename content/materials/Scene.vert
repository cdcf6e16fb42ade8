#version 120
// Scene templates: positions to clip space, lighting vectors in object space.
uniform mat4 worldViewProj;
uniform vec4 lightPosition;   // object space; w = 0 for a directional light
#ifdef ENVIRONMENT
uniform vec4 cameraPosition;  // object space
varying vec3 vViewDir;
#endif

#ifdef BUMP
attribute vec3 tangent;
attribute vec3 binormal;
varying vec3 vTangent;
varying vec3 vBinormal;
#endif

varying vec3 vNormal;
varying vec3 vLightDir;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    vNormal = gl_Normal;
    vLightDir = lightPosition.xyz - gl_Vertex.xyz * lightPosition.w;
#ifdef ENVIRONMENT
    vViewDir = cameraPosition.xyz - gl_Vertex.xyz;
#endif
#ifdef BUMP
    vTangent = tangent;
    vBinormal = binormal;
#endif
    gl_Position = worldViewProj * gl_Vertex;
}
