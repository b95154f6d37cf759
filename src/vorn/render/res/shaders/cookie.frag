#version 330 core
uniform sampler2D tex0;

in vec2 v_uv;
flat in vec4 v_region;
out vec4 o_color;

void main() {
    vec2 half_texel = 0.5 / vec2(textureSize(tex0, 0));
    vec2 lo = min(v_region.xy, v_region.zw) + half_texel;
    vec2 hi = max(v_region.xy, v_region.zw) - half_texel;
    vec2 uv = clamp(v_uv, min(lo, hi), max(lo, hi));
    o_color = vec4(texture(tex0, uv).r, 0.0, 0.0, 1.0);
}
