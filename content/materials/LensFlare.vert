#version 120
// A lens flare: a quad built round the origin in pixels, turned and scaled by
// m4Rotation and put at "position" (pixels, y down) on a screen of
// original_viewport_size (width, height, 1 / width, 1 / height).
uniform vec4 original_viewport_size;
uniform mat4 m4Rotation;
uniform vec3 position;

void main()
{
    vec2 corner = (m4Rotation * vec4(gl_Vertex.xy, 0.0, 1.0)).xy;
    vec2 screen = (position.xy + corner) * original_viewport_size.zw;
    gl_Position = vec4(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0, 0.0, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
