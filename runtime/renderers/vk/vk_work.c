/* The one-shot work command buffer that uploads, copies, draws and the pack pass record into
 * outside a present, the staging buffers that recorded work still uses, and the GPU sync that
 * submits the work, waits for the queue and gives everything back. */
#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

#include "vk_internal.h"

VkCommandPool s_work_pool;
VkCommandBuffer s_work_cb;
int s_work_pending;

static VkBuffer s_pending_buf[VK_PENDING_MAX];
static VkDeviceMemory s_pending_mem[VK_PENDING_MAX];
static int s_pending_n;

static void say_once(int* said, const char* what) {
    if (!*said) printf("zandrel: vulkan: %s\n", what);
    *said = 1;
}

VkCommandBuffer vk_work_cb(void) {
    ++s_perf_cur.oneshot;
    return vk_work_cb_more();
}

VkCommandBuffer vk_work_cb_any(void) { return s_work_cb ? vk_work_cb_more() : vk_work_cb(); }

VkCommandBuffer vk_work_cb_more(void) {
    vk_vram_pass_end();
    if (s_work_cb) return s_work_cb;
    static int said;
    if (!s_work_pool) return VK_NULL_HANDLE;
    const VkCommandBufferAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                            .commandPool = s_work_pool,
                                            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                            .commandBufferCount = 1};
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (vk_api.AllocateCommandBuffers(s_dev, &ai, &cb) != VK_SUCCESS) {
        say_once(&said, "work command buffer allocation failed");
        return VK_NULL_HANDLE;
    }
    const VkCommandBufferBeginInfo bi = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    if (vk_api.BeginCommandBuffer(cb, &bi) != VK_SUCCESS) {
        say_once(&said, "work command buffer allocation failed");
        vk_api.FreeCommandBuffers(s_dev, s_work_pool, 1, &cb);
        return VK_NULL_HANDLE;
    }
    s_work_cb = cb;
    return cb;
}

void vk_work_mark_pending(void) { s_work_pending = 1; }

void vk_buffer_to_host(VkCommandBuffer cb, VkBuffer buf) {
    const VkBufferMemoryBarrier b = {.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                     .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                     .dstAccessMask = VK_ACCESS_HOST_READ_BIT,
                                     .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                     .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                     .buffer = buf,
                                     .size = VK_WHOLE_SIZE};
    vk_api.CmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                              NULL, 1, &b, 0, NULL);
}

void vk_pending_add(VkBuffer buf, VkDeviceMemory mem) {
    /* A full list: the sync runs the work that uses every listed buffer, then empties it. */
    if (s_pending_n == VK_PENDING_MAX) vk_gpu_sync_internal();
    s_pending_buf[s_pending_n] = buf;
    s_pending_mem[s_pending_n] = mem;
    ++s_pending_n;
}

void vk_gpu_sync_internal(void) {
    ++s_perf_cur.sync;
    int submitted = 0;
    vk_vram_pass_end();
    if (s_work_cb) {
        static int said;
        vk_api.EndCommandBuffer(s_work_cb);
        const VkSubmitInfo si = {.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                                 .commandBufferCount = 1,
                                 .pCommandBuffers = &s_work_cb};
        if (vk_api.QueueSubmit(s_queue, 1, &si, VK_NULL_HANDLE) == VK_SUCCESS)
            ++s_perf_cur.submit;
        else
            say_once(&said, "vkQueueSubmit of recorded work failed");
        s_work_cb = VK_NULL_HANDLE;
        submitted = 1;
    }
    /* A submitted buffer is waited for even where no recorder marked work, so that the pool
     * reset never frees a buffer the queue still runs. */
    if (s_work_pending || submitted) {
        const uint64_t t0 = SDL_GetPerformanceCounter();
        vk_api.QueueWaitIdle(s_queue);
        s_perf_cur.wait_us += vk_elapsed_us(t0, SDL_GetPerformanceCounter());
        vk_api.ResetCommandPool(s_dev, s_work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        s_work_pending = 0;
    }
    for (int i = 0; i < s_pending_n; ++i) staging_release(s_pending_buf[i], s_pending_mem[i]);
    s_pending_n = 0;
    s_ds_blit_idx = 0;
    /* The records before the bases are drawn: the waiting ones move to the front. */
    if (s_vcount && s_vbase > 0 && s_vmap)
        memmove(s_vmap, s_vmap + s_vbase, (size_t)s_vcount * sizeof(VkGeoVertex));
    s_vbase = 0;
    if (s_tcount && s_tbase > 0 && s_tmap)
        memmove(s_tmap, s_tmap + s_tbase, (size_t)s_tcount * sizeof(VkTexVertex));
    s_tbase = 0;
}
