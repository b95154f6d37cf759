// The shading model of forward 2D lighting. It exists only in the fragment stage of lit
// shaders, which declare the light block (ub4), the surface block (ub5) and the lighting
// textures. Colours are linear and premultiplied.
//
// Light rows, per light i: pose (x, y, height, type), color (rgb × intensity, range),
// cone (direction x, y, cos inner/2, cos outer/2), shape (falloff, elevation, shadow
// layer or -1, softness), cookie (cookie layer or -1, lit bound of the shadow layer).
// The w of cookie row 0 is the view's debug mode.
#if defined(VORN_LIGHTING) && VORN_FRAGMENT

vec2 vorn_lit_clamped_uv(vec4 region, vec2 local, vec2 texel) {
    vec2 lo = min(region.xy, region.zw);
    vec2 hi = max(region.xy, region.zw);
    vec2 h = min(0.5 * texel, 0.5 * (hi - lo));
    return clamp(mix(region.xy, region.zw, local), lo + h, hi - h);
}

// The receiver's normal in world space.
vec3 vorn_surface_normal(float strength) {
#ifdef VORN_MESH_SURFACE
    // Derivatives first: they must be taken before any early return.
    vec2 vorn_dpx = dFdx(vorn_surface_local_position);
    vec2 vorn_dpy = dFdy(vorn_surface_local_position);
    vec2 vorn_dux = dFdx(vorn_local);
    vec2 vorn_duy = dFdy(vorn_local);
#endif
    vec2 span = vorn_normal_local_rect.zw - vorn_normal_local_rect.xy;
    vec2 uvspan = vorn_normal_region.zw - vorn_normal_region.xy;
    if (abs(span.x * span.y) < 1e-8 || abs(uvspan.x * uvspan.y) < 1e-12) return vec3(0.0, 0.0, 1.0);
    vec2 local = (vorn_local - vorn_normal_local_rect.xy) / span;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0)))) return vec3(0.0, 0.0, 1.0);
    vec2 uv = vorn_lit_clamped_uv(vorn_normal_region, local, 1.0 / vec2(textureSize(vorn_normal_map, 0)));
    vec3 n = texture(vorn_normal_map, uv).xyz * 2.0 - 1.0;
    n.xy *= max(strength, 0.0);
    if (dot(n, n) < 1e-10) return vec3(0.0, 0.0, 1.0);
    n = normalize(n);
    mat2 basis = mat2(vorn_surface_basis.xy, vorn_surface_basis.zw);
#ifdef VORN_MESH_SURFACE
    float detUV = vorn_dux.x * vorn_duy.y - vorn_dux.y * vorn_duy.x;
    if (abs(detUV) < 1e-10) return vec3(0.0, 0.0, 1.0);
    vec2 tx = (vorn_dpx * vorn_duy.y - vorn_dpy * vorn_dux.y) / detUV;
    vec2 ty = (vorn_dpy * vorn_dux.x - vorn_dpx * vorn_duy.x) / detUV;
    if (dot(tx, tx) < 1e-10 || dot(ty, ty) < 1e-10) return vec3(0.0, 0.0, 1.0);
    float orientation = tx.x * ty.y - tx.y * ty.x;
    if (abs(orientation) < 1e-10) return vec3(0.0, 0.0, 1.0);
    tx = normalize(tx);
    ty = vec2(-tx.y, tx.x) * sign(orientation);
    basis = basis * mat2(tx, ty);
#else
    // A flipped sprite mirrors its normal image; undo that exactly once.
    vec2 flip = sign(vorn_local_rect.zw - vorn_local_rect.xy);
    n.xy *= vec2(flip.x == 0.0 ? 1.0 : flip.x, flip.y == 0.0 ? 1.0 : flip.y);
#endif
    if (abs(determinant(basis)) < 1e-8) return vec3(0.0, 0.0, 1.0);
    // Normal images point +Y up while local coordinates run downwards.
    vec2 xy = transpose(inverse(basis)) * vec2(n.x, -n.y);
    return normalize(vec3(xy, n.z));
}

float vorn_shadow_visibility(int i, vec2 p) {
    float layer = vorn_light_shape[i].z;
    if (layer < 0.0) return 1.0;
    vec2 uv = (p - vorn_light_pose[i].xy) / (2.0 * vorn_light_color[i].w) + 0.5;
    if (uv.y < vorn_light_cookie[i].y || any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    float radius = vorn_light_shape[i].w;
    if (radius <= 0.0) return texture(vorn_shadow_masks, vec3(uv, layer)).r;
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            vec2 tap = clamp(uv + vec2(float(x), float(y)) * radius, 0.0, 1.0);
            sum += texture(vorn_shadow_masks, vec3(tap, layer)).r;
        }
    }
    return sum / 9.0;
}

// Adds one light's contribution to result. Types: 0 point, 1 spot, 2 directional,
// 3 sprite light (shaped by its cookie).
void vorn_apply_light(int i, int type, bool shadowed, vec3 normal, bool receiveShadows, inout vec3 result) {
    vec2 world = vorn_surface_world.xy;
    vec3 dir;
    float att = 1.0;
    if (type == 2) {
        float elevation = vorn_light_shape[i].y;
        dir = vec3(-vorn_light_cone[i].xy * cos(elevation), sin(elevation));
    } else {
        vec2 delta = vorn_light_pose[i].xy - world;
        float d = length(delta);
        float range = vorn_light_color[i].w;
        if (d >= range) return;
        att = pow(max(0.0, 1.0 - d / range), vorn_light_shape[i].x);
        vec3 toward = vec3(delta, vorn_light_pose[i].z);
        dir = dot(toward, toward) <= 1e-12 ? vec3(0.0, 0.0, 1.0) : normalize(toward);
        if (type == 1) {
            float cosine = d <= 1e-6 ? 1.0 : dot(-delta / d, vorn_light_cone[i].xy);
            float inner = vorn_light_cone[i].z;
            float outer = vorn_light_cone[i].w;
            att *= inner > outer ? smoothstep(outer, inner, cosine) : step(outer, cosine);
        } else if (type == 3) {
            float layer = vorn_light_cookie[i].x;
            if (layer < 0.0) return;
            vec2 c = vorn_light_cone[i].xy;
            vec2 local = vec2(dot(-delta, c), dot(-delta, vec2(-c.y, c.x))) / (2.0 * range) + 0.5;
            att *= texture(vorn_cookies, vec3(clamp(local, 0.0, 1.0), layer)).r;
        }
    }
    float ndl = dot(normal, dir);
    if (att == 0.0 || ndl <= 0.0) return;
    if (receiveShadows && shadowed) att *= vorn_shadow_visibility(i, world);
    result += vorn_light_color[i].rgb * att * max(0.0, ndl);
}

vec3 vorn_lighting(vec3 normal, bool receiveShadows) {
    vec3 result = vorn_ambient_count.rgb;
#ifdef VORN_TYPED_LIGHT_CALLS
    VORN_TYPED_LIGHT_CALLS
#else
    int count = int(vorn_ambient_count.w);
    for (int i = 0; i < 8; ++i) {
        if (i >= count) break;
        vorn_apply_light(i, int(vorn_light_pose[i].w), true, normal, receiveShadows, result);
    }
#endif
    return result;
}

vec3 vorn_emission(vec3 color, float intensity) {
    vec3 value = color * max(intensity, 0.0);
#ifdef VORN_SURFACE_CHANNELS
    int mode = int(vorn_surface_channel_modes.x + 0.5);
    if (mode == 0) return value;
    vec2 span = vorn_emission_local_rect.zw - vorn_emission_local_rect.xy;
    vec2 uvspan = vorn_emission_region.zw - vorn_emission_region.xy;
    if (abs(span.x * span.y) < 1e-8 || abs(uvspan.x * uvspan.y) < 1e-12) return vec3(0.0);
    vec2 local = (vorn_local - vorn_emission_local_rect.xy) / span;
    if (any(lessThan(local, vec2(0.0))) || any(greaterThan(local, vec2(1.0)))) return vec3(0.0);
    vec2 uv = vorn_lit_clamped_uv(vorn_emission_region, local, 1.0 / vec2(textureSize(vorn_emission_map, 0)));
    vec4 s = texture(vorn_emission_map, uv);
    return mode == 1 ? value * s.rgb : value * s.r;
#else
    return value;
#endif
}

// The lit colour of a premultiplied albedo.
vec4 vorn_lit(vec4 albedo, float normalStrength, vec3 emission, bool receiveShadows) {
    vec3 normal = vorn_surface_normal(normalStrength);
    int debug = int(vorn_light_cookie[0].w);
    if (debug == 3) return albedo;
    if (debug == 1) return vec4((normal * 0.5 + 0.5) * albedo.a, albedo.a);
    if (debug == 2) {
        float v = 1.0;
        int count = int(vorn_ambient_count.w);
        for (int i = 0; i < 8; ++i) {
            if (i >= count) break;
            v = min(v, vorn_shadow_visibility(i, vorn_surface_world.xy));
        }
        return vec4(vec3(v) * albedo.a, albedo.a);
    }
    return vec4(albedo.rgb * vorn_lighting(normal, receiveShadows) + emission * albedo.a, albedo.a);
}

#endif
