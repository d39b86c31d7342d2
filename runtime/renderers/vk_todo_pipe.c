/* Placeholders of the pipe group until its files are written; delete each as it is built. */
#include <stddef.h>

#include "gpu_backend.h"
#include "vk_internal.h"
#include "vk_renderer.h"

/* Defines the descriptor, layout and pipeline handles, all null at start, beside pipeline
   functions that create, bind and free nothing. */
VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
VkDescriptorPool s_dpool;
VkDescriptorSet s_ds_tex, s_ds_pack;
VkDescriptorSet s_ds_blit_ring[VK_BLIT_SETS];
int s_ds_blit_idx;
VkPipeline s_pipe_cache[VK_PIPE_CACHE];
VkPipeline s_pipe_pack;
int vk_pipelines_create(void) { return 0; }
void vk_pipelines_destroy(void) {}
/* The arguments select nothing and s_pipe_cache is neither searched nor filled; the null result
   cannot be bound. */
VkPipeline get_pipeline(int kind, int blend, int mask_mode, int color_write_off) { return VK_NULL_HANDLE; }
/* Takes no set from s_ds_blit_ring and leaves s_ds_blit_idx where it is. */
VkDescriptorSet vk_blit_set_take(VkImageView view) { return VK_NULL_HANDLE; }
int pp_draw(VkCommandBuffer cb, uint32_t index, uint32_t slot, VkImageView src, int linear, const int32_t* dst, const float* src_rect) { return 0; }
void pp_release_swapchain(void) {}
void pp_destroy(void) {}
