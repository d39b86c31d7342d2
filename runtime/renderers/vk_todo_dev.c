/* Placeholders of the dev group until its files are written; delete each as it is built. */
#include <stddef.h>

#include "gpu_backend.h"
#include "vk_internal.h"
#include "vk_renderer.h"

/* Supplies the Vulkan renderer's device, swapchain and buffer state as external globals, with
   inert bodies for the functions declared around it. The globals have no initialisers, so static
   storage starts them at zero: null handles, null mappings, zero counts and flags. No function
   here reads or changes them, and those that return int answer 0. */
void* s_win;
VkInstance s_instance;
VkSurfaceKHR s_surface;
VkPhysicalDevice s_phys;
VkDevice s_dev;
uint32_t s_qfam;
VkQueue s_queue;
VkPhysicalDeviceMemoryProperties s_memprops;
VkCommandPool s_cmd_pool;
VkCommandBuffer s_cmd[VK_FRAMES];
VkFence s_fence[VK_FRAMES];
VkSemaphore s_sem_acquire[VK_FRAMES], s_sem_render[VK_FRAMES];
uint32_t s_frame_idx;
VkSwapchainKHR s_swapchain;
VkFormat s_sc_format;
VkExtent2D s_sc_extent;
uint32_t s_sc_count;
VkImage s_sc_images[VK_MAX_SC_IMAGES];
int s_present_mode_req;
int s_scale;
VkImage s_vram_img, s_ds_img, s_raw_img, s_up_img, s_scratch_img;
VkDeviceMemory s_vram_mem, s_ds_mem, s_raw_mem, s_up_mem, s_scratch_mem;
VkImageView s_vram_view, s_ds_view, s_raw_view, s_up_view, s_scratch_view;
VkImageLayout s_vram_layout, s_raw_layout, s_up_layout, s_scratch_layout;
VkFormat s_ds_format;
VkRenderPass s_rpass;
VkFramebuffer s_fbo;
VkSampler s_samp;
VkBuffer s_vbuf, s_tbuf;
VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
VkGeoVertex* s_vmap;
VkTexVertex* s_tmap;
uint32_t s_vbase, s_vcount, s_tbase, s_tcount;
VkCommandPool s_work_pool;
VkCommandBuffer s_work_cb;
int s_work_pending;
VkStagingEntry s_staging_cache[VK_STAGING_POOL];
int s_ctx_ok;
int s_ready;
/* Nothing is stored through out, so on a 0 return the caller's index still holds whatever it held
   before. */
int vk_find_memory(uint32_t type_bits, VkMemoryPropertyFlags props, uint32_t* out) { return 0; }
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect, VkImage* img, VkDeviceMemory* mem, VkImageView* view) { return 0; }
int create_buffer_mapped(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map) { return 0; }
int make_staging(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map) { return 0; }
void staging_release(VkBuffer buf, VkDeviceMemory mem) {}
void staging_destroy(VkBuffer buf, VkDeviceMemory mem) {}
/* A null handle cannot be recorded into, so a caller has to test it before any vkCmd call. */
VkCommandBuffer vk_work_cb(void) { return VK_NULL_HANDLE; }
void vk_work_mark_pending(void) {}
void vk_pending_add(VkBuffer buf, VkDeviceMemory mem) {}
void vk_gpu_sync_internal(void) {}
int create_swapchain(void) { return 0; }
/* Neither caps nor the window size is read. The 0 by 0 result is not a legal swapchain extent in
   Vulkan. */
VkExtent2D vk_swapchain_extent(const VkSurfaceCapabilitiesKHR* caps, int ww, int wh) { VkExtent2D e = {0, 0}; return e; }
int vk_renderer_init_context(struct SDL_Window* window) { return 0; }
/* A constant, not a read of s_ready: setting that flag does not change this answer. */
int vk_renderer_ready(void) { return 0; }
void vk_renderer_shutdown(void) {}
