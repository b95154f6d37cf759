#version 330 core
// Cookie masks: a light's cookie region resampled, letterboxed to a square, into one layer.
layout(std140) uniform ub0 {
    vec4 region;     // the region's UV rectangle
    vec4 localRect;  // its content within its source frame
    vec4 fit;        // the frame's aspect fitted into the square
};

out vec2 v_uv;
flat out vec4 v_region;

void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vec2 local = mix(localRect.xy, localRect.zw, corner);
    gl_Position = vec4((local - 0.5) * 2.0 * fit.xy, 0.0, 1.0);
    v_uv = mix(region.xy, region.zw, corner);
    v_region = region;
}
