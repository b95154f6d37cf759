#version 330 core
// Sprites, 3D sprites and meshes: the texture times the (premultiplied) vertex colour.
uniform sampler2D tex0;

in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;

void main() {
    o_color = texture(tex0, v_uv) * v_color;
}
