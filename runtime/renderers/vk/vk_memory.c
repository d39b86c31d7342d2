/* The Vulkan renderer's memory: device-local images with their views, the two persistently
 * mapped vertex buffers, and the pool of 16 reusable host-visible staging buffers (best fit by
 * size) that uploads, read-backs and overlays take and give back. */
#include <stdio.h>

#include "vk_internal.h"

VkStagingEntry s_staging_cache[VK_STAGING_POOL];

static const VkMemoryPropertyFlags k_host =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

static int say(const char* what) {
    printf("zandrel: vulkan: %s\n", what);
    return 0;
}

int vk_find_memory(uint32_t type_bits, VkMemoryPropertyFlags props, uint32_t* out) {
    for (uint32_t i = 0; i < s_memprops.memoryTypeCount && i < 32; ++i)
        if ((type_bits & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & props) == props) {
            *out = i;
            return 1;
        }
    return 0;
}

int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage,
               VkImageAspectFlags aspect, VkImage* img, VkDeviceMemory* mem, VkImageView* view) {
    const VkImageCreateInfo ii = {.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                                  .imageType = VK_IMAGE_TYPE_2D,
                                  .format = format,
                                  .extent = {w, h, 1},
                                  .mipLevels = 1,
                                  .arrayLayers = 1,
                                  .samples = VK_SAMPLE_COUNT_1_BIT,
                                  .tiling = VK_IMAGE_TILING_OPTIMAL,
                                  .usage = usage,
                                  .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                                  .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    if (vk_api.CreateImage(s_dev, &ii, NULL, img) != VK_SUCCESS) {
        *img = VK_NULL_HANDLE;
        return say("image create failed");
    }
    VkMemoryRequirements req;
    vk_api.GetImageMemoryRequirements(s_dev, *img, &req);
    uint32_t type = 0;
    *mem = VK_NULL_HANDLE;
    if (!vk_find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &type))
        return say("image memory alloc failed");
    const VkMemoryAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                     .allocationSize = req.size,
                                     .memoryTypeIndex = type};
    if (vk_api.AllocateMemory(s_dev, &ai, NULL, mem) != VK_SUCCESS) {
        *mem = VK_NULL_HANDLE;
        return say("image memory alloc failed");
    }
    vk_api.BindImageMemory(s_dev, *img, *mem, 0);
    if (!view) return 1;
    const VkImageViewCreateInfo vi = {.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                      .image = *img,
                                      .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                      .format = format,
                                      .subresourceRange = {aspect, 0, 1, 0, 1}};
    if (vk_api.CreateImageView(s_dev, &vi, NULL, view) != VK_SUCCESS) {
        *view = VK_NULL_HANDLE;
        return say("image view failed");
    }
    return 1;
}

/* A buffer of the size and usage bound to fresh host-visible, host-coherent memory; 0 with what
 * was made left in *buf and *mem, *failed saying whether the buffer (1) or its memory (2) could
 * not be had. */
static int host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer* buf,
                       VkDeviceMemory* mem, int* failed) {
    *buf = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
    const VkBufferCreateInfo bi = {.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                   .size = size,
                                   .usage = usage,
                                   .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    if (vk_api.CreateBuffer(s_dev, &bi, NULL, buf) != VK_SUCCESS) {
        *buf = VK_NULL_HANDLE;
        *failed = 1;
        return 0;
    }
    VkMemoryRequirements req;
    vk_api.GetBufferMemoryRequirements(s_dev, *buf, &req);
    uint32_t type = 0;
    VkMemoryAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                               .allocationSize = req.size};
    if (!vk_find_memory(req.memoryTypeBits, k_host, &type)) {
        *failed = 2;
        return 0;
    }
    ai.memoryTypeIndex = type;
    if (vk_api.AllocateMemory(s_dev, &ai, NULL, mem) != VK_SUCCESS) {
        *mem = VK_NULL_HANDLE;
        *failed = 2;
        return 0;
    }
    vk_api.BindBufferMemory(s_dev, *buf, *mem, 0);
    return 1;
}

int create_buffer_mapped(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map) {
    int failed = 0;
    if (!host_buffer(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, buf, mem, &failed))
        return say(failed == 1 ? "vertex buffer failed" : "vertex buffer memory failed");
    *map = NULL;
    vk_api.MapMemory(s_dev, *mem, 0, size, 0, map);
    return 1;
}

int vk_staging_pick(const VkStagingEntry* pool, VkDeviceSize size) {
    int best = -1;
    for (int i = 0; i < VK_STAGING_POOL; ++i) {
        const VkStagingEntry* e = &pool[i];
        if (!e->buf || e->in_use || e->size < size) continue;
        if (best < 0 || e->size < pool[best].size) best = i;
    }
    return best;
}

static void destroy_pair(VkBuffer buf, VkDeviceMemory mem, int mapped) {
    if (mapped && mem) vk_api.UnmapMemory(s_dev, mem);
    if (buf) vk_api.DestroyBuffer(s_dev, buf, NULL);
    if (mem) vk_api.FreeMemory(s_dev, mem, NULL);
}

int make_staging(VkDeviceSize size, VkBuffer* buf, VkDeviceMemory* mem, void** map) {
    const int hit = vk_staging_pick(s_staging_cache, size);
    if (hit >= 0) {
        VkStagingEntry* e = &s_staging_cache[hit];
        e->in_use = 1;
        *buf = e->buf;
        *mem = e->mem;
        *map = e->map;
        return 1;
    }
    VkBuffer b;
    VkDeviceMemory m;
    int failed = 0;
    void* p = NULL;
    if (!host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, &b,
                     &m, &failed) ||
        vk_api.MapMemory(s_dev, m, 0, size, 0, &p) != VK_SUCCESS || !p) {
        destroy_pair(b, m, 0);
        return 0;
    }
    for (int i = 0; i < VK_STAGING_POOL; ++i)
        if (!s_staging_cache[i].buf) {
            s_staging_cache[i] = (VkStagingEntry){b, m, size, p, 1};
            break;
        }
    ++s_perf_cur.alloc;
    s_perf_cur.alloc_kb += (uint32_t)(size / 1024);
    *buf = b;
    *mem = m;
    *map = p;
    return 1;
}

static VkStagingEntry* pooled(VkBuffer buf, VkDeviceMemory mem) {
    for (int i = 0; i < VK_STAGING_POOL; ++i)
        if (s_staging_cache[i].buf && s_staging_cache[i].buf == buf &&
            s_staging_cache[i].mem == mem)
            return &s_staging_cache[i];
    return NULL;
}

void staging_release(VkBuffer buf, VkDeviceMemory mem) {
    VkStagingEntry* e = pooled(buf, mem);
    if (e)
        e->in_use = 0;
    else
        destroy_pair(buf, mem, 1); /* made while the pool was full: its user's alone */
}

void staging_destroy(VkBuffer buf, VkDeviceMemory mem) {
    VkStagingEntry* e = pooled(buf, mem);
    if (e) *e = (VkStagingEntry){0};
    destroy_pair(buf, mem, 1);
}
