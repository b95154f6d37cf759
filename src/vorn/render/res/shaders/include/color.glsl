// Colour helpers. Colours are linear; sprite samples are premultiplied.

// The piecewise sRGB curves. The power branch is evaluated on clamped input so that a
// negative channel, which takes the linear branch, cannot turn the mix into NaN.
vec3 vorn_srgb_to_linear(vec3 c) {
    vec3 lo = c / 12.92;
    vec3 hi = pow(max((c + 0.055) / 1.055, vec3(0.0)), vec3(2.4));
    return mix(hi, lo, step(c, vec3(0.04045)));
}

vec3 vorn_linear_to_srgb(vec3 c) {
    vec3 lo = 12.92 * c;
    vec3 hi = 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, step(c, vec3(0.0031308)));
}

vec4 vorn_premultiply(vec4 c) {
    return vec4(c.rgb * c.a, c.a);
}

vec4 vorn_unpremultiply(vec4 c) {
    return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
}

float vorn_luma(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}
