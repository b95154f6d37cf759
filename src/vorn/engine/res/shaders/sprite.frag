#version 330 core
// Sprites: the texture times the vertex colour, premultiplied alpha.
in vec2 vUV;
in vec4 vColor;

uniform sampler2D uTexture;

out vec4 fragColor;

void main() {
  fragColor = texture(uTexture, vUV) * vColor;
}
