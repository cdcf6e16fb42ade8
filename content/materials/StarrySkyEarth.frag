#version 120
// A star of the field round the globe: a sharp round point, a little less
// than 1.5 pixels across for a star at the magnitude limit and 4.5 for the
// brightest, dimmer the fainter the star, the same size and round in every
// direction of view and at every zoom. The point is drawn by the distance in
// pixels from the quad's middle, found from how the quad's corner
// coordinates change from pixel to pixel; the quad's side in pixels gives
// back its side in star units and so the star's brightness b (0 at the
// limit, 1 for the brightest).

varying vec4 vColour;
varying vec3 vScale;

const float kSmallestRadius = 0.7;
const float kLargestRadius = 2.25;

void main()
{
    vec2 offset = gl_TexCoord[0].xy - vec2(0.5);
    vec2 dx = dFdx(gl_TexCoord[0].xy);
    vec2 dy = dFdy(gl_TexCoord[0].xy);
    float det = dx.x * dy.y - dy.x * dx.y;
    if (abs(det) < 1e-12)
        discard;
    // The offset from the middle in pixels, and the quad's side in pixels.
    vec2 pixels = vec2(dy.y * offset.x - dy.x * offset.y, dx.x * offset.y - dx.y * offset.x) / det;
    float side = inversesqrt(abs(det));

    float units = side * vScale.x;
    float b = vScale.z > 0.0 ? clamp((units - vScale.y) / vScale.z, 0.0, 1.0) : 1.0;
    // Never wider than the quad, which would cut the point square.
    float radius = min(mix(kSmallestRadius, kLargestRadius, b), 0.5 * side - 0.5);
    float cover = clamp(radius + 0.5 - length(pixels), 0.0, 1.0);
    float light = mix(0.45, 1.0, b);
    gl_FragColor = vec4(vColour.rgb * light, vColour.a * cover);
}
