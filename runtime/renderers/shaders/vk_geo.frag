#version 450
// The interpolated colour as drawn; its alpha is the mask bit the pixel receives. The vertex
// colour is a 5-bit level c / 31; the VRAM image holds every level as the byte c << 3, as the
// uploads write it: blending is then exact in 5-bit steps (the pack pass's >> 3 drops no carry),
// drawn and uploaded pixels share one scale, and the display shows c << 3 as the software road
// does. 248 / 255 maps c / 31 to 8c / 255 exactly and, being linear, commutes with interpolation.
// Under blend type 4 (B + F / 4) the colour is cut to whole multiples of 4 levels first, so the
// quarter the blender adds is the whole level F >> 2 the software rasteriser adds, and the
// byte keeps no fraction of a level for later blends to carry.
layout(constant_id = 0) const int k_blend = 0;
layout(location = 0) noperspective in vec4 v_col;
layout(location = 0) out vec4 frag;

void main() {
    vec3 rgb = v_col.rgb * (248.0 / 255.0);
    if (k_blend == 4) rgb = floor(clamp(v_col.rgb, 0.0, 1.0) * (31.0 / 4.0) + 1.0 / 256.0) * (32.0 / 255.0);
    frag = vec4(rgb, v_col.a);
}
