// Sampling of the sprite's own texture region. Every colour returned is premultiplied and
// already tinted by vorn_color, so extra opacity scales it once.

vec2 vorn_texel() {
    return 1.0 / vec2(textureSize(vorn_main, 0));
}

// Transparent outside the sprite's region; inside, the sample is kept half a texel away
// from the region's edges so that neighbouring atlas tiles never bleed in.
vec4 vorn_sample_at(vec2 uv) {
    vec2 lo = min(vorn_region.xy, vorn_region.zw);
    vec2 hi = max(vorn_region.xy, vorn_region.zw);
    if (any(lessThan(uv, lo)) || any(greaterThan(uv, hi))) return vec4(0.0);
    vec2 h = min(0.5 * vorn_texel(), 0.5 * (hi - lo));
    return texture(vorn_main, clamp(uv, lo + h, hi - h)) * vorn_color;
}

vec4 vorn_sample() {
    return vorn_sample_at(vorn_uv);
}

// uv addresses the untrimmed frame (0..1 over the whole frame, following its flips);
// the trimmed-away margin is transparent.
vec4 vorn_sample_local(vec2 uv) {
    vec2 e = vorn_local_rect.zw - vorn_local_rect.xy;
    if (e.x == 0.0 || e.y == 0.0) return vec4(0.0);
    vec2 r = (uv - vorn_local_rect.xy) / e;
    if (any(lessThan(r, vec2(0.0))) || any(greaterThan(r, vec2(1.0)))) return vec4(0.0);
    return vorn_sample_at(mix(vorn_region.xy, vorn_region.zw, r));
}
