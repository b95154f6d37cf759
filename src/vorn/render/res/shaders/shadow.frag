#version 330 core
// Every covered texel becomes shadow (0); the layer is cleared to lit (1) first.
out vec4 o_color;

void main() {
    o_color = vec4(0.0, 0.0, 0.0, 1.0);
}
