// What one shown frame is and who presents it: 4:3 native or not, the netplay split half, the
// wide (native-wide surface) frame and its buffer width, the present-ring kind, the force-4:3
// flag, and the presenter row that takes it (OpenGL's rows, else the CPU path). A pure decision
// on the frame's inputs, so the host frame and its tests share it. The Vulkan presenter is not
// part of this build and has no rows here.
#pragma once

struct HostPresentInputs {
  bool gl_active;           // the OpenGL renderer presents
  bool gl_fbo_present;      // OpenGL presents from its own surface (not a CPU picture)
  bool depth24;             // the display is in 24-bit mode
  bool ws_engaged;          // widescreen engaged (the game has started)
  bool ws_native_wide;      // the native-wide choice is on
  bool present_native_43;   // the GPU shows this frame 4:3 although widescreen is on
  bool native_wide_active;  // native-wide and widened this frame
  bool wide_supported;      // the back end renders a wide display
  int nw_extra;             // pixels native-wide adds to the display width
  // Netplay split screen: the local viewport is on, a session runs, the last frame was a
  // vertical split and the local slot (0 or 1) is one of its halves.
  bool split_candidate;
  int local_slot;
  int split_viewport_width;  // the local split viewport's width (0: none)
  int width;                 // the display width
  // Frame interpolation's pauses: fast forward and netplay pace themselves, and a movie frame
  // (MDEC active in the last two frames) must not be cross-faded with its neighbour.
  bool fast_forward;
  bool netplay;
  bool movie_recent;
};

enum class HostPresenter {
  kGlVramHalf,  // OpenGL: the local half of a narrow split frame, from VRAM
  kGlVram,      // OpenGL: the display area from VRAM
  kGlWide,      // OpenGL: the wide surface; when it cannot, sync the CPU copy and the CPU path
  kGlSyncCpu,   // OpenGL: sync the CPU copy, then the CPU path
  kGlCpu,       // OpenGL: the CPU path (24-bit frames need no sync)
  kCpu,         // the CPU path (software presenter; split frames)
};

struct HostPresentPlan {
  bool native43;     // a 4:3-native frame
  int split;         // 0 none, 1 narrow split frame, 2 wide split frame
  bool wide;         // staged from the back end's wide surface
  int kind;          // present-ring kind: 1 4:3 native, 2 wide, 3 normal
  int buffer_width;  // pixels per staged row (before scaling)
  bool force43;      // a hardware presenter keeps the picture 4:3
  // Frame interpolation waits: fast forward, netplay, a 4:3-native frame or a playing movie.
  bool interpolation_suspended;
  HostPresenter presenter;
};

HostPresentPlan host_present_plan(const HostPresentInputs& in);

// The force-4:3 flag of a picture staged on the CPU: on for 4:3-native and 24-bit frames and,
// with native-wide on, for frames staged without the wide surface; off for a wide render (the
// picture is already as wide as the display aspect) and for narrow split halves.
bool host_present_cpu_force43(const HostPresentPlan& plan, const HostPresentInputs& in,
                              bool wide_rendered, bool split_compacted);
