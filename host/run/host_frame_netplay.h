// The netplay branches of the host frame: thinning of 24-bit movie frames, the resimulation
// catch-up's choice between a live present and the held picture, the watermark of the highest
// simulation tick presented, and the callback's tail after the body (the admission barrier, the
// rollback resume, catch-up frames and pacing).
#pragma once

#include <cstdint>

#include "host_frame.h"

// PSX_NET_FMV_PRESENT_DIV as an unsigned decimal 1..8; 2 when unset or anything else.
int netplay_fmv_present_div_parse(const char* text);
// True when this frame of a netplay session is thinned out (a 24-bit movie shows one frame in
// the divisor). `netplay`, `depth24` and `movie_recent` describe the frame.
bool netplay_movie_frame_skipped(bool netplay, bool depth24, bool movie_recent);
// While resimulating: true to present live, false to hold the last picture.
bool netplay_replay_catchup_should_live_present(uint64_t now_ms);
// Raises the watermark to the session's simulation tick when that is valid and higher.
void netplay_note_sim_watermark();
uint32_t netplay_present_sim_watermark();
// The callback's steps after the body of a netplay frame.
void netplay_frame_tail(const VblankBodyResult& r);
void host_frame_netplay_reset();
