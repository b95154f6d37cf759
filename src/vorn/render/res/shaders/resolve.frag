#version 330 core
// Premultiplied linear scene colour to the destination: un-premultiply, expose, optional
// Reinhard tone mapping, clamp, optional sRGB encoding, premultiply again.
layout(std140) uniform ub0 {
    vec4 params;
};

uniform sampler2D tex0;

in vec2 v_uv;
out vec4 o_color;

void main() {
    vec4 s = texture(tex0, v_uv);
    float a = clamp(s.a, 0.0, 1.0);
    vec3 c = a > 1e-8 ? max(s.rgb, vec3(0.0)) / a : vec3(0.0);
    c *= params.x;
    if (params.y > 0.5) c = c / (1.0 + c);
    c = clamp(c, 0.0, 1.0);
    if (params.w > 0.5) {
        vec3 x = max(c, vec3(0.0));
        c = mix(1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055, 12.92 * x, vec3(lessThan(x, vec3(0.0031308))));
    }
    o_color = vec4(c * a, a);
}
