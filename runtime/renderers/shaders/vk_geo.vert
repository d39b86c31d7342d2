#version 450
// Flat and Gouraud primitives: positions in native VRAM pixels mapped to clip space (the draw
// side's viewport covers the scaled target); the colour (alpha = mask bit) is not perspective
// interpolated. xshift and xhalf move and narrow the mapping for the native-wide passes.
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 col;
layout(location = 0) noperspective out vec4 v_col;
layout(push_constant) uniform GeoPush {
    float bias;
    float xshift;
    float xhalf;
} pc;

void main() {
    gl_Position = vec4((pos.x + pc.bias + pc.xshift) / pc.xhalf - 1.0, (pos.y + pc.bias) / 256.0 - 1.0,
                       0.0, 1.0);
    v_col = col;
}
