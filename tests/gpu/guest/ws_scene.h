/* The widescreen scene shared by its guest program and its runners: its sizes and the word that
   marks the information the guest returns (the address of its HUD packets). */
#ifndef WS_SCENE_H
#define WS_SCENE_H

#define WS_SCENE_TREES 5
#define WS_SCENE_HUD_WORDS 10
#define WS_SCENE_INFO_MAGIC 0x57534353u /* "WSCS" */

#endif
