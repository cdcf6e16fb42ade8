#version 120
// The scattered sky light of ScatteringAtmosphere.vert, added to what lies
// behind it; the scene's ambient light fades it in with the scene.
uniform vec4 ambientColour;
varying vec3 vColour;

void main()
{
    vec3 colour = vec3(1.0) - exp(-vColour * 2.0);  // keeps bright skies from clipping
    gl_FragColor = vec4(colour * ambientColour.rgb, 1.0);
}
