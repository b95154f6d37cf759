#version 330 core
// Debug lines: positions through the view block, colours unchanged.
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec4 a_color;

layout(std140) uniform ub1 {
    mat4 u_view_proj;
};

out vec4 v_color;

void main() {
    gl_Position = u_view_proj * vec4(a_pos, 1.0);
    v_color = a_color;
}
