#version 120
// A corner of a caption glyph: anchor + corner x (scale / line height), in
// pixels of the reference screen size, y downwards.
uniform vec4 original_viewport_size;  // width, height, 1 / width, 1 / height
uniform vec4 text_parameters[100];    // per text: anchor x, anchor y, scale / line height, alpha
uniform float light[100];             // per text: light factor of the day and night
uniform vec4 shadeColor;

varying vec4 vColour;

void main()
{
    int slot = int(gl_Vertex.z + 0.5);
    vec4 text = text_parameters[slot];
    vec2 pixel = text.xy + gl_Vertex.xy * text.z;
    vec2 screen = pixel * original_viewport_size.zw;
    gl_Position = vec4(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0, 0.0, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vColour = vec4(gl_Color.rgb * shadeColor.rgb * light[slot], gl_Color.a * text.w);
}
