#version 120
// Weather icons: a batch of up to 100 quads, each built at the origin in
// pixels with its slot number as z. Slot k's parameters place it: (x, y) its
// top left corner in pixels of the screen size recorded at start, its scale
// and its opacity.
uniform vec4 text_parameters[100];
uniform vec4 original_viewport_size;  // width, height, 1 / width, 1 / height

varying vec4 vColour;

void main()
{
    vec4 slot = text_parameters[int(gl_Vertex.z + 0.5)];
    vec2 pixel = slot.xy + gl_Vertex.xy * slot.z;
    vec2 screen = pixel * original_viewport_size.zw;
    gl_Position = vec4(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0, 0.0, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vColour = vec4(gl_Color.rgb, gl_Color.a * slot.w);
}
