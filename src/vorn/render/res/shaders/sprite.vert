#version 330 core
// Sprites: one instanced four-vertex strip per sprite. The corner is bit 0 (x) and bit 1
// (y) of the vertex index; the affine stream (location 9) reads (0, 0, 0, 1) when no
// buffer feeds it, which leaves the quad unchanged.
layout(location = 0) in vec4 i_pos_size;
layout(location = 1) in vec4 i_sincos_origin;
layout(location = 2) in vec4 i_uv;
layout(location = 3) in vec4 i_color;
layout(location = 9) in vec4 i_affine;

layout(std140) uniform ub1 {
    mat4 u_view_proj;
};

out vec2 v_uv;
out vec4 v_color;

void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vec2 local = (corner - i_sincos_origin.zw) * i_pos_size.zw;
    float s = i_sincos_origin.x;
    float c = i_sincos_origin.y;
    vec2 turned = vec2(local.x * c - local.y * s, local.x * s + local.y * c);
    mat2 affine = mat2(vec2(1.0 + i_affine.x, i_affine.y), vec2(i_affine.z, i_affine.w));
    vec2 world = i_pos_size.xy + affine * turned;
    gl_Position = u_view_proj * vec4(world, 0.0, 1.0);
    v_uv = mix(i_uv.xy, i_uv.zw, corner);
    v_color = i_color;
}
