/* The widescreen scene shared by its guest program and its runners: sizes, the runner's modes
   and the picture checksums each mode must give. */
#ifndef WS_SCENE_H
#define WS_SCENE_H

#define WS_SCENE_TREES 5
#define WS_SCENE_HUD_WORDS 10
#define WS_SCENE_INFO_MAGIC 0x57534353u /* "WSCS" */

#endif
