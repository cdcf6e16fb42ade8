#version 120
// The flare picture on black, added to the screen. The strength may exceed 1
// (the brightness setting goes up to 1.6), so it scales the colour and the
// blend's alpha stays 1.
uniform sampler2D flareMap;
uniform float alpha;

void main()
{
    gl_FragColor = vec4(texture2D(flareMap, gl_TexCoord[0].xy).rgb * max(alpha, 0.0), 1.0);
}
