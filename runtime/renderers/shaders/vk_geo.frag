#version 450
// The interpolated colour as drawn; its alpha is the mask bit the pixel receives.
layout(location = 0) noperspective in vec4 v_col;
layout(location = 0) out vec4 frag;

void main() { frag = v_col; }
