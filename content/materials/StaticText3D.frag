#version 120
// Texts along curves: the glyphs of the font texture in the text's colour and
// alpha. With FOG the letters fade into the scene's linear fog; the fog is
// taken to be off while its range is not wider than OGRE's default 0..1.
uniform sampler2D fontMap;

#ifdef FOG
uniform vec4 fogParams;  // density, start, end, 1 / (end - start)
uniform vec4 fogColour;
varying float vFogDistance;
#endif

varying vec4 vColour;

void main()
{
    vec4 colour = vColour * texture2D(fontMap, gl_TexCoord[0].xy);
#ifdef FOG
    if (fogParams.z > fogParams.y + 1.0) {
        float visibility = clamp((fogParams.z - vFogDistance) * fogParams.w, 0.0, 1.0);
        colour.rgb = mix(fogColour.rgb, colour.rgb, visibility);
    }
#endif
    gl_FragColor = colour;
}
