#version 120
// The balloon's white picture in the colour of the object's type; the
// colour's alpha fades the balloon towards the globe's rim.
uniform sampler2D diffuseMap;
uniform vec4 colour;

void main()
{
    gl_FragColor = texture2D(diffuseMap, gl_TexCoord[0].xy) * colour;
}
