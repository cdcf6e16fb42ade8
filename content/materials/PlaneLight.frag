#version 120
// A plane's light: a round glow of the light's colour, added to the picture
// and faded by the night ("alpha", 0 by day, 1 at night).
uniform vec4 lightColour;
uniform float alpha;

void main()
{
    float r = length(gl_TexCoord[0].xy - vec2(0.5)) * 2.0;
    float glow = clamp(1.0 - r, 0.0, 1.0);
    gl_FragColor = vec4(lightColour.rgb * glow * glow * alpha, 1.0);
}
