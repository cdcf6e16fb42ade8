#version 120
// A figure star: the four corners of its quad all stand at the star's centre
// (xyz) with its size in w; they are spread here across the view by their
// corner coordinates, the size in star units of 500000.
uniform mat4 worldView;
uniform mat4 projection;
uniform float scaleFactor;

varying vec4 vColour;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec4 centre = worldView * vec4(gl_Vertex.xyz, 1.0);
    float side = gl_Vertex.w * 500000.0 * scaleFactor;
    centre.xy += (gl_MultiTexCoord0.xy - vec2(0.5)) * side;
    vColour = vec4(gl_Color.rgb, 1.0);
    // On the far plane: the sphere lies far beyond the far clip distance.
    gl_Position = (projection * centre).xyww;
}
