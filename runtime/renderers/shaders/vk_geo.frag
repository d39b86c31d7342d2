#version 450
// The interpolated colour as drawn; its alpha is the mask bit the pixel receives. The vertex
// colour is a 5-bit level c / 31; the VRAM image holds every level as the byte c << 3, as the
// uploads write it: blending is then exact in 5-bit steps (the pack pass's >> 3 drops no carry),
// drawn and uploaded pixels share one scale, and the display shows c << 3 as the software road
// does. 248 / 255 maps c / 31 to 8c / 255 exactly and, being linear, commutes with interpolation.
layout(location = 0) noperspective in vec4 v_col;
layout(location = 0) out vec4 frag;

void main() { frag = vec4(v_col.rgb * (248.0 / 255.0), v_col.a); }
