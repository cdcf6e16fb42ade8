#version 120
// A constellation's picture on the star sphere: its brightness by the
// picture's own brightness and the angle from the view centre
// (ConstellationImage.material).
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec4 cameraPosition;
uniform float fixedBrightness;
uniform vec4 brightnessParams;  // min, max brightness; min, max brightness angle
uniform vec3 v3CameraDir;

varying vec2 vUv;
varying vec4 vColour;

void main()
{
    vec4 position = worldViewProj * gl_Vertex;
    // On the far plane: the sphere lies far beyond the far clip distance.
    gl_Position = position.xyww;
    vUv = gl_MultiTexCoord0.xy;

    vec3 towards = (world * gl_Vertex).xyz - cameraPosition.xyz;
    float len = length(towards);
    vec3 dir = len > 0.0 ? towards / len : v3CameraDir;
    float viewLen = length(v3CameraDir);
    vec3 view = viewLen > 0.0 ? v3CameraDir / viewLen : dir;
    float angle = acos(clamp(dot(dir, view), -1.0, 1.0));
    float span = brightnessParams.z - brightnessParams.w;
    float weight = span > 0.0 ? clamp((brightnessParams.z - angle) / span, 0.0, 1.0)
                              : (angle <= brightnessParams.w ? 1.0 : 0.0);
    float brightness = max(brightnessParams.x, fixedBrightness * weight);
    vColour = vec4(gl_Color.rgb, gl_Color.a * brightness);
}
