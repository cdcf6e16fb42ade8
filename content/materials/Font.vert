#version 120
// Screen texts: every vertex is the text's anchor point plus the corner's
// offset from it, both in pixels of the reference screen size; the reference
// size maps them onto the whole viewport, whatever its real size.
uniform vec4 original_viewport_size;  // width, height, 1 / width, 1 / height
uniform vec2 anchor_position;         // the screen point (0..1) that clip space is centred on

varying vec4 vColour;

void main()
{
    vec2 pixel = gl_Vertex.xy + gl_MultiTexCoord1.xy;
    vec2 screen = pixel * original_viewport_size.zw - anchor_position;
    gl_Position = vec4(screen.x * 2.0, -screen.y * 2.0, 0.0, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vColour = gl_Color;
}
