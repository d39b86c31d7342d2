// The present decision of one shown frame (see host_present_plan.h).
#include "host_present_plan.h"

// Works out a frame's plan in dependency order: 4:3 and wide capability first, then the split,
// which can veto wide, then kind, row width and presenter. It keeps no state, so equal inputs give
// equal plans. The CPU flag is decided separately, from the finished plan and what staging did.
HostPresentPlan host_present_plan(const HostPresentInputs& in) {
  HostPresentPlan p{};
  p.native43 = in.depth24 || !in.ws_engaged || in.present_native_43;
  const bool wide_capable = in.ws_engaged && in.native_wide_active && in.wide_supported;
  if (in.split_candidate && (in.local_slot == 0 || in.local_slot == 1))
    p.split = wide_capable && in.split_viewport_width > 0 ? 2 : 1;
  p.wide = !p.native43 && !in.depth24 && wide_capable && p.split != 1;
  if (p.wide) {
    p.kind = 2;
    p.buffer_width = p.split == 2 ? in.split_viewport_width : in.width + in.nw_extra;
  } else {
    p.kind = p.native43 ? 1 : 3;
    p.buffer_width = in.width;
  }
  p.force43 = (in.ws_engaged && in.ws_native_wide) || p.native43;
  p.interpolation_suspended = in.fast_forward || in.netplay || p.native43 || in.movie_recent;

  if (!in.gl_active) {
    p.presenter = HostPresenter::kCpu;
  } else if (!in.gl_fbo_present || in.depth24) {
    p.presenter = in.depth24 ? HostPresenter::kGlCpu : HostPresenter::kGlSyncCpu;
  } else if (p.split == 1) {
    p.presenter = HostPresenter::kGlVramHalf;
  } else if (p.split == 2) {
    // Must come before the wide test: split 2 can also have p.wide set and would otherwise go to
    // kGlWide.
    p.presenter = HostPresenter::kGlSyncCpu;
  } else if (p.wide) {
    p.presenter = HostPresenter::kGlWide;
  } else {
    p.presenter = HostPresenter::kGlVram;
  }
  return p;
}

bool host_present_cpu_force43(const HostPresentPlan& plan, const HostPresentInputs& in,
                              bool wide_rendered, bool split_compacted) {
  // Tested first, so a compacted split stays unforced even when native43 is set.
  if (split_compacted) return false;
  if (plan.native43 || in.depth24) return true;
  if (wide_rendered) return false;
  return in.ws_engaged && in.ws_native_wide;
}
