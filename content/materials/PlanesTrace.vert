#version 120
// The planes' contrails: ribbons whose vertex colours carry the fade along
// the trail and at the globe's horizon; alpha_params fades them further with
// the distance from the camera.
uniform mat4 worldViewProj;
uniform mat4 worldView;
uniform vec4 alpha_params;      // (min, max, scale, power); off unless max > min

varying vec4 vColour;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    float fade = 1.0;
    if (alpha_params.y > alpha_params.x)
    {
        float distance = length((worldView * gl_Vertex).xyz);
        fade = clamp(pow(distance * alpha_params.z, max(alpha_params.w, 1e-3)), alpha_params.x, alpha_params.y);
    }
    vColour = vec4(gl_Color.rgb, gl_Color.a * fade);
    gl_Position = worldViewProj * gl_Vertex;
}
