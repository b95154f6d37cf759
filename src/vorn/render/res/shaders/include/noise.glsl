// Cheap hash and value noise, stable across GPUs for inputs of moderate size.

float vorn_hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float vorn_noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = vorn_hash(i);
    float b = vorn_hash(i + vec2(1.0, 0.0));
    float c = vorn_hash(i + vec2(0.0, 1.0));
    float d = vorn_hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
