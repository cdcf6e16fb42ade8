#version 120
// The horizon's band in its colour of the Sun's height, strongest at the
// horizon line and gone at the top, faded by the part's alpha.
uniform vec4 color;
uniform float alpha;

varying float vHeight;

void main()
{
    float fade = 1.0 - clamp(vHeight, 0.0, 1.0);
    gl_FragColor = vec4(color.rgb, color.a * fade * alpha);
}
