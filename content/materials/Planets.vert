#version 120
// A planet of the sky: its local -Y axis faces the Sun.
uniform mat4 worldViewProj;
#ifdef BODY_DEPTH
uniform mat4 worldView;
#endif

varying float vLight;

void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec3 n = gl_Normal;
    float len = length(n);
    vLight = len > 1e-6 ? max(-n.y / len, 0.0) : 0.0;
    // On the far plane: the bodies stand on the star sphere, far beyond the
    // far clip distance.
    vec4 position = worldViewProj * gl_Vertex;
#ifdef BODY_DEPTH
    // How far the point lies behind the planet's centre, in units of the
    // planet's size (its scale; the rings reach 1.14 of it): 0 nearest,
    // 1 farthest, laid into the last thousandth before the far plane.
    float size = max(length(worldView[0].xyz), 1e-20);
    float behind = (worldView * vec4(0.0, 0.0, 0.0, 1.0)).z - (worldView * gl_Vertex).z;
    float t = clamp(0.5 + behind / (3.0 * size), 0.0, 1.0);
    gl_Position = vec4(position.xy, (1.0 - 1e-3 * (1.0 - t)) * position.w, position.w);
#else
    gl_Position = position.xyww;
#endif
}
