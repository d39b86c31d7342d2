#version 450
// The present pass's one triangle over the whole viewport (no vertex buffer): uv runs 0..1 across
// the viewport, (0, 0) at its top-left corner.
layout(location = 0) out vec2 uv;

void main() {
    uv = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
