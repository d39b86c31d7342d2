// The renderer diagnostics the debug server prints (the OpenGL renderer's rings, switches and
// read-backs, and the host's present ring), as the table the server library reaches them through.
#pragma once

#include "debug_renderer_ops.h"

const DebugRendererOps& host_debug_renderer_ops();
