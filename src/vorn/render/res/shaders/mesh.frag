#version 330 core
// Meshes: the texture times the (premultiplied) vertex colour, as for sprites.
uniform sampler2D tex0;

in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;

void main() {
    o_color = texture(tex0, v_uv) * v_color;
}
