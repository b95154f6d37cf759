#version 330 core
// Shadow masks: triangles in mask space [0, 1]², drawn into one layer of the mask array.
layout(location = 0) in vec2 a_pos;

void main() {
    gl_Position = vec4(a_pos * 2.0 - 1.0, 0.0, 1.0);
}
