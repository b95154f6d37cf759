#version 330 core
// The lighting resolve: one quad over the destination's viewport.
layout(std140) uniform ub0 {
    vec4 params;  // exposure, tone-map flag, vertical sign, sRGB flag
};

out vec2 v_uv;

void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    v_uv = corner;
    gl_Position = vec4((corner * 2.0 - 1.0) * vec2(1.0, params.z), 0.0, 1.0);
}
