/* Vulkan renderer bring-up and take-down: instance, device and queue through SDL's loader, the
 * VRAM and batch buffers, the compute pipelines with their embedded SPIR-V, the one command
 * buffer with its fence, and the window's swapchain (vk_present.c). */
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <stdio.h>
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

/* Brings up a Vulkan compute renderer on an SDL window and takes it down again, with every handle
   kept in the one shared vkr state. Initialisation runs in a fixed order: loader, instance,
   surface, device, command buffer and fence, buffers, pipelines, then presentation. A failed step
   returns 0 and leaves what it made in vkr, where shutdown finds it by its non-null handles.
   Between the two, work is recorded after vkr_begin and run by vkr_submit_wait, which returns once
   the GPU is done, so one command buffer and one fence are enough. */
VkRenderer vkr = {.present_mode_req = 1};
/* What initialisation got as far as, for a shutdown after a failed step. */
static int s_library_loaded, s_device_fns_loaded;

/* The SPIR-V is held as 32-bit words because pCode points to words, while sizeof gives the byte
   count that codeSize takes. */
static const uint32_t k_raster_spv[] =
#include "vk_raster.spv.inc"
    ;
static const uint32_t k_copy_spv[] =
#include "vk_copy.spv.inc"
    ;
static const uint32_t k_display_spv[] =
#include "vk_display.spv.inc"
    ;

/* Returns 0, the failure value of the init steps, so that a step can report and leave in one
   statement. */
static int fail(const char* what) {
    printf("zandrel: vulkan: %s\n", what);
    return 0;
}

/* Picks the first memory type that the resource allows (bit i of type_bits) and that has all the
   bits of props. With type_bits 6, types 1 and 2 are candidates; if host-visible memory is wanted
   and type 1 is only device-local, the result is 2. On failure *out is left untouched. It reads
   vkr.memprops, so choose_device must have run first. */
int vkr_find_memory(uint32_t type_bits, VkMemoryPropertyFlags props, uint32_t* out) {
    for (uint32_t i = 0; i < vkr.memprops.memoryTypeCount; ++i)
        if ((type_bits & (1u << i)) &&
            (vkr.memprops.memoryTypes[i].propertyFlags & props) == props) {
            *out = i;
            return 1;
        }
    return 0;
}

/* Makes a single-mip BGRA8 image with device-local memory of its own and, when view is not NULL, a
   colour view. A failure releases nothing here: an image or memory already written to *img and
   *mem stays the caller's to destroy. The image starts in the undefined layout, so it needs a
   layout transition before its first use. */
int vkr_image_create(uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImage* img,
                     VkDeviceMemory* mem, VkImageView* view) {
    VkImageCreateInfo ii = {.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                            .imageType = VK_IMAGE_TYPE_2D,
                            .format = VK_FORMAT_B8G8R8A8_UNORM,
                            .extent = {w, h, 1},
                            .mipLevels = 1,
                            .arrayLayers = 1,
                            .samples = VK_SAMPLE_COUNT_1_BIT,
                            .tiling = VK_IMAGE_TILING_OPTIMAL,
                            .usage = usage,
                            .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                            .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    if (vkCreateImage(vkr.dev, &ii, NULL, img) != VK_SUCCESS) return 0;
    VkMemoryRequirements req;
    /* The driver decides the size and alignment, so the allocation uses req.size and not w * h *
       4. */
    vkGetImageMemoryRequirements(vkr.dev, *img, &req);
    uint32_t type = 0;
    if (!vkr_find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &type)) return 0;
    VkMemoryAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                               .allocationSize = req.size,
                               .memoryTypeIndex = type};
    if (vkAllocateMemory(vkr.dev, &ai, NULL, mem) != VK_SUCCESS) return 0;
    /* Memory has to be bound before a view can be made of the image. */
    if (vkBindImageMemory(vkr.dev, *img, *mem, 0) != VK_SUCCESS) return 0;
    /* Images that are only copied from and to need no view; vkr_transfer_image_create relies on
       this. */
    if (!view) return 1;
    VkImageViewCreateInfo vi = {.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                .image = *img,
                                .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                .format = VK_FORMAT_B8G8R8A8_UNORM,
                                .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    if (vkCreateImageView(vkr.dev, &vi, NULL, view) == VK_SUCCESS) return 1;
    *view = VK_NULL_HANDLE; /* nothing for the caller to destroy */
    return 0;
}

/* The usage holds transfer bits only, and a view needs a usage such as sampled, storage or
   attachment, so none is asked for. */
int vkr_transfer_image_create(uint32_t w, uint32_t h, VkImage* img, VkDeviceMemory* mem) {
    return vkr_image_create(w, h, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                            img, mem, NULL);
}

/* Makes a buffer with its own memory, and with host set maps it for its whole life, so that the
   batch code can write records straight through b->map. On failure the handles made so far stay in
   b for vkr_buffer_destroy. */
int vkr_buffer_create(VkrBuffer* b, VkDeviceSize size, VkBufferUsageFlags usage, int host) {
    /* Clearing first means that a handle is non-null only if this call made it. A buffer still
       held in b would be lost, so it must be destroyed beforehand. */
    memset(b, 0, sizeof *b);
    VkBufferCreateInfo bi = {.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                             .size = size,
                             .usage = usage,
                             .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    if (vkCreateBuffer(vkr.dev, &bi, NULL, &b->buf) != VK_SUCCESS) return 0;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(vkr.dev, b->buf, &req);
    uint32_t type = 0;
    /* Coherent memory lets CPU writes reach the GPU, and GPU results reach the CPU, without
       explicit flush or invalidate calls. Device-local buffers get no mapping, so b->map stays
       NULL and their contents move by GPU commands. */
    VkMemoryPropertyFlags props =
        host ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
             : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    if (!vkr_find_memory(req.memoryTypeBits, props, &type)) return 0;
    VkMemoryAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                               .allocationSize = req.size,
                               .memoryTypeIndex = type};
    if (vkAllocateMemory(vkr.dev, &ai, NULL, &b->mem) != VK_SUCCESS) return 0;
    if (vkBindBufferMemory(vkr.dev, b->buf, b->mem, 0) != VK_SUCCESS) return 0;
    if (host && vkMapMemory(vkr.dev, b->mem, 0, VK_WHOLE_SIZE, 0, &b->map) != VK_SUCCESS) return 0;
    /* Set only once every step has worked, so a half-made buffer keeps size 0. */
    b->size = size;
    if (host) {
        /* Host-visible buffers are the staging memory of the present statistics. */
        ++vkr.perf_cur.alloc;
        /* Whole kilobytes, rounded down: 1536 bytes count as 1 and anything below 1024 as 0. */
        vkr.perf_cur.alloc_kb += (uint32_t)(size / 1024);
    }
    return 1;
}

/* Takes half-made and already destroyed buffers too, since each handle is tested and the struct is
   zeroed at the end. Freeing the memory also ends its mapping, so pointers taken from b->map are
   dead afterwards. The GPU must no longer be using the buffer. */
void vkr_buffer_destroy(VkrBuffer* b) {
    if (b->buf) vkDestroyBuffer(vkr.dev, b->buf, NULL);
    if (b->mem) vkFreeMemory(vkr.dev, b->mem, NULL);
    memset(b, 0, sizeof *b);
}

/* Opens the shared command buffer for a new recording and drops the previous one. The buffer must
   not be pending on the GPU, which holds after vkr_submit_wait has waited successfully. On 0
   nothing may be recorded; vkr_flush then skips both the recording and the submission. */
int vkr_begin(void) {
    vkResetCommandBuffer(vkr.cmd, 0);
    VkCommandBufferBeginInfo bi = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                   .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    return vkBeginCommandBuffer(vkr.cmd, &bi) == VK_SUCCESS;
}

/* Every work recording is submitted alone and waited for: one recording, one submission and one
 * GPU sync each in the present statistics. */
int vkr_submit_wait(void) {
    /* Counted before anything can fail, whereas submit and sync below count only work that the
       queue accepted. */
    ++vkr.perf_cur.oneshot;
    if (vkEndCommandBuffer(vkr.cmd) != VK_SUCCESS) return 0;
    VkSubmitInfo si = {.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                       .commandBufferCount = 1,
                       .pCommandBuffers = &vkr.cmd};
    /* A fence must be unsignalled when it is submitted, and this one is still signalled from its
       creation or from the previous wait. */
    vkResetFences(vkr.dev, 1, &vkr.fence);
    if (vkQueueSubmit(vkr.queue, 1, &si, vkr.fence) != VK_SUCCESS) return 0;
    ++vkr.perf_cur.submit;
    ++vkr.perf_cur.sync;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    /* There is no timeout, so this blocks until the work finishes or the wait itself fails, for
       example on a lost device. The time spent is added to wait_us in both cases. */
    const int ok = vkWaitForFences(vkr.dev, 1, &vkr.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    vkr.perf_cur.wait_us += vkr_elapsed_us(t0, SDL_GetPerformanceCounter());
    return ok;
}

/* Turns two performance counter readings into microseconds; from must be the earlier one, as the
   difference is unsigned. At 10,000,000 ticks a second, 25,000 ticks give 2500. Working in double
   keeps the multiplication by a million from overflowing 64 bits. The 32-bit result holds a little
   over 71 minutes. */
uint32_t vkr_elapsed_us(uint64_t from, uint64_t to) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    return freq ? (uint32_t)((double)(to - from) * 1e6 / (double)freq) : 0;
}

/* Makes earlier shader and transfer writes visible to later shader and transfer work and to CPU
   reads. vkr_record_batch ends with it, so commands recorded after the raster dispatch see its
   pixels. CPU writes need no source entry here, because a queue submission makes earlier host
   writes visible to the device. */
void vkr_barrier(VkCommandBuffer cb) {
    VkMemoryBarrier mb = {
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
        .srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
        .dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                         VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT |
                         VK_ACCESS_HOST_READ_BIT};
    const VkPipelineStageFlags st =
        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    /* The host stage is added on the destination side only: the host-read access bit is valid only
       together with that stage. */
    vkCmdPipelineBarrier(cb, st, st | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, NULL, 0, NULL);
}

/* One physical device with a queue family that draws and presents to the surface
 * (vkr_pick_device); at most the first 8 devices and 16 families of each are looked at. */
static int choose_device(void) {
    uint32_t n = 0;
    vkEnumeratePhysicalDevices(vkr.instance, &n, NULL);
    if (n == 0) return fail("no Vulkan physical devices");
    VkPhysicalDevice devs[8];
    /* Clamped to the size of devs; the second call then fills at most that many and writes back
       the number it returned. */
    if (n > 8) n = 8;
    vkEnumeratePhysicalDevices(vkr.instance, &n, devs);
    VkrDeviceOffer offers[8];
    VkPhysicalDeviceProperties props[8];
    for (uint32_t d = 0; d < n; ++d) {
        vkGetPhysicalDeviceProperties(devs[d], &props[d]);
        VkrDeviceOffer* o = &offers[d];
        memset(o, 0, sizeof *o);
        /* Each device is boiled down to a plain offer, so that vkr_pick_device can choose without
           making Vulkan calls on the devices. */
        o->discrete = props[d].deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        uint32_t nq = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(devs[d], &nq, NULL);
        VkQueueFamilyProperties q[VKR_MAX_FAMILIES];
        /* Clamped before the second query, which writes up to nq entries into q. */
        if (nq > VKR_MAX_FAMILIES) nq = VKR_MAX_FAMILIES;
        vkGetPhysicalDeviceQueueFamilyProperties(devs[d], &nq, q);
        o->families = nq;
        for (uint32_t i = 0; i < nq; ++i) {
            VkBool32 present = VK_FALSE;
            /* Whether a family can present depends on the surface, which is why init_steps creates
               the surface before it chooses a device. */
            vkGetPhysicalDeviceSurfaceSupportKHR(devs[d], i, vkr.surface, &present);
            o->flags[i] = q[i].queueFlags;
            o->present[i] = present == VK_TRUE;
        }
    }
    uint32_t family = 0;
    /* The result is an index into offers, and so into devs and props as well; a negative one means
       that no device fits. */
    const int chosen = vkr_pick_device(offers, n, &family);
    if (chosen < 0) return fail("no graphics+present queue family");
    vkr.phys = devs[chosen];
    vkr.qfam = family;
    /* Kept for vkr_find_memory, which every later buffer and image allocation goes through. */
    vkGetPhysicalDeviceMemoryProperties(vkr.phys, &vkr.memprops);
    printf("zandrel: vulkan: device = %s\n", props[chosen].deviceName);
    return 1;
}

/* Builds a compute pipeline from SPIR-V whose entry point is main. size is in bytes. Returns a
   null handle on failure, which make_pipelines tests for. It uses vkr.layout, so the layout must
   exist already. */
static VkPipeline make_pipeline(const uint32_t* code, size_t size) {
    VkShaderModuleCreateInfo mi = {
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, .codeSize = size, .pCode = code};
    VkShaderModule mod = VK_NULL_HANDLE;
    if (vkCreateShaderModule(vkr.dev, &mi, NULL, &mod) != VK_SUCCESS) return VK_NULL_HANDLE;
    VkComputePipelineCreateInfo pi = {
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                  .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                  .module = mod,
                  .pName = "main"},
        .layout = vkr.layout};
    VkPipeline p = VK_NULL_HANDLE;
    if (vkCreateComputePipelines(vkr.dev, VK_NULL_HANDLE, 1, &pi, NULL, &p) != VK_SUCCESS)
        p = VK_NULL_HANDLE;
    /* The module is needed only while the pipeline is being created, so it goes whether or not
       that worked. */
    vkDestroyShaderModule(vkr.dev, mod, NULL);
    return p;
}

/* Builds one descriptor set layout, one pipeline layout and one descriptor set, shared by all
   three pipelines. The set is written once here with the buffers' handles, so make_buffers has to
   come first, and a buffer made anew later would need the set written again. */
static int make_pipelines(void) {
    VkDescriptorSetLayoutBinding b[7];
    for (uint32_t i = 0; i < 7; ++i)
        b[i] = (VkDescriptorSetLayoutBinding){.binding = i,
                                              .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                              .descriptorCount = 1,
                                              .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT};
    VkDescriptorSetLayoutCreateInfo li = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = 7,
        .pBindings = b};
    if (vkCreateDescriptorSetLayout(vkr.dev, &li, NULL, &vkr.dsl) != VK_SUCCESS)
        return fail("vkCreateDescriptorSetLayout failed");
    /* One 48-byte range serves all three pipelines; the raster dispatch pushes just the first 4
       bytes, the scale. */
    VkPushConstantRange pc = {.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT, .offset = 0, .size = 48};
    VkPipelineLayoutCreateInfo pli = {.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                      .setLayoutCount = 1,
                                      .pSetLayouts = &vkr.dsl,
                                      .pushConstantRangeCount = 1,
                                      .pPushConstantRanges = &pc};
    if (vkCreatePipelineLayout(vkr.dev, &pli, NULL, &vkr.layout) != VK_SUCCESS)
        return fail("vkCreatePipelineLayout failed");
    VkDescriptorPoolSize ps = {.type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, .descriptorCount = 7};
    VkDescriptorPoolCreateInfo dpi = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                      .maxSets = 1,
                                      .poolSizeCount = 1,
                                      .pPoolSizes = &ps};
    if (vkCreateDescriptorPool(vkr.dev, &dpi, NULL, &vkr.dpool) != VK_SUCCESS)
        return fail("vkCreateDescriptorPool failed");
    VkDescriptorSetAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                      .descriptorPool = vkr.dpool,
                                      .descriptorSetCount = 1,
                                      .pSetLayouts = &vkr.dsl};
    if (vkAllocateDescriptorSets(vkr.dev, &ai, &vkr.set) != VK_SUCCESS)
        return fail("vkAllocateDescriptorSets failed");
    /* The position in this array is the binding number the shaders see: vram is 0, spans 1, and so
       on to out at 6. Reordering it means changing the shaders too. */
    const VkrBuffer* bufs[7] = {&vkr.vram,  &vkr.spans, &vkr.prims, &vkr.bins,
                                &vkr.index, &vkr.data,  &vkr.out};
    VkDescriptorBufferInfo info[7];
    VkWriteDescriptorSet w[7];
    for (int i = 0; i < 7; ++i) {
        info[i] =
            (VkDescriptorBufferInfo){.buffer = bufs[i]->buf, .offset = 0, .range = VK_WHOLE_SIZE};
        /* Each write points into info, so that array must live until vkUpdateDescriptorSets has
           run. */
        w[i] = (VkWriteDescriptorSet){.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                      .dstSet = vkr.set,
                                      .dstBinding = (uint32_t)i,
                                      .descriptorCount = 1,
                                      .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                      .pBufferInfo = &info[i]};
    }
    vkUpdateDescriptorSets(vkr.dev, 7, w, 0, NULL);
    vkr.pipe_raster = make_pipeline(k_raster_spv, sizeof k_raster_spv);
    vkr.pipe_copy = make_pipeline(k_copy_spv, sizeof k_copy_spv);
    vkr.pipe_display = make_pipeline(k_display_spv, sizeof k_display_spv);
    /* All three are attempted before the test; those that were made stay in vkr for shutdown to
       destroy. */
    if (!vkr.pipe_raster || !vkr.pipe_copy || !vkr.pipe_display)
        return fail("vkCreateComputePipelines failed");
    return 1;
}

/* Makes the VRAM in device-local memory and the other six buffers in mapped host memory, where the
   CPU writes the batch. The chain stops at the first failure, and the buffers after it stay
   zeroed, which vkr_buffer_destroy accepts. */
static int make_buffers(void) {
    const VkBufferUsageFlags st = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                  VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                  VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    /* The buffers are sized for the scale the host set before initialisation. */
    const int s = vkr_scale();
    /* The sizes are in 32-bit words, hence the factor 4. The cast comes before the multiplication
       so that it is done in 64 bits: 2^30 words would wrap to 0 bytes in 32. */
    if (!vkr_buffer_create(&vkr.vram, (VkDeviceSize)vkr_buffer_words(s) * 4, st, 0) ||
        !vkr_buffer_create(&vkr.spans, sizeof(VkrSpan) * VKR_MAX_SPANS, st, 1) ||
        !vkr_buffer_create(&vkr.prims, sizeof(VkrPrim) * VKR_MAX_PRIMS, st, 1) ||
        !vkr_buffer_create(&vkr.bins, sizeof(VkrBin) * VKR_BIN_SLOTS, st, 1) ||
        !vkr_buffer_create(&vkr.index, 4u * VKR_MAX_INDEX, st, 1) ||
        !vkr_buffer_create(&vkr.data, 4u * VKR_MAX_DATA, st, 1) ||
        !vkr_buffer_create(&vkr.out, (VkDeviceSize)vkr_out_words(s) * 4, st, 1))
        return fail("the VRAM and batch buffers could not be made");
    return 1;
}

/* Loads one entry point into the global pointer of the same name, for use with the VK_INSTANCE_FNS
   list. It holds a return, so it fits only in a function where 0 means failure; the entries before
   a missing one stay loaded. */
#define LOAD_INSTANCE_FN(name)                                     \
    name = (PFN_##name)vkGetInstanceProcAddr(vkr.instance, #name); \
    if (!name) return fail("missing " #name);
/* Same pattern for the device list, but asking the device directly, which gives pointers that
   belong to vkr.dev and must not be used with another device. */
#define LOAD_DEVICE_FN(name)                                \
    name = (PFN_##name)vkGetDeviceProcAddr(vkr.dev, #name); \
    if (!name) return fail("missing " #name);

/* Runs the bring-up in dependency order and returns 0 at the first failure without undoing
   anything; vk_renderer_init_context calls shutdown for that. */
static int init_steps(SDL_Window* window) {
    vkr.window = window;
    if (!SDL_Vulkan_LoadLibrary(NULL))
        return fail("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
    /* Set at once, so that a failure in any later step still unloads the library. */
    s_library_loaded = 1;
    vkGetInstanceProcAddr = (PFN_vkGetInstanceProcAddr)SDL_Vulkan_GetVkGetInstanceProcAddr();
    if (!vkGetInstanceProcAddr) return fail("no vkGetInstanceProcAddr from SDL");
    /* This function is looked up with a NULL instance because no instance exists yet; the rest of
       the list needs the instance it creates. */
    vkCreateInstance = (PFN_vkCreateInstance)vkGetInstanceProcAddr(NULL, "vkCreateInstance");
    if (!vkCreateInstance) return fail("missing vkCreateInstance");
    Uint32 next = 0;
    const char* const* exts = SDL_Vulkan_GetInstanceExtensions(&next);
    if (!exts || next == 0) return fail("SDL_Vulkan_GetInstanceExtensions failed");
    if (next > 16) next = 16;
    VkApplicationInfo app = {.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                             .pApplicationName = "zandrel",
                             .apiVersion = VK_API_VERSION_1_1};
    VkInstanceCreateInfo ii = {.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                               .pApplicationInfo = &app,
                               .enabledExtensionCount = next,
                               .ppEnabledExtensionNames = exts};
    if (vkCreateInstance(&ii, NULL, &vkr.instance) != VK_SUCCESS)
        return fail("vkCreateInstance failed");
    VK_INSTANCE_FNS(LOAD_INSTANCE_FN)
    if (!SDL_Vulkan_CreateSurface(window, vkr.instance, NULL, &vkr.surface))
        return fail("SDL_Vulkan_CreateSurface failed");
    if (!choose_device()) return 0;
    const float prio = 1.0f;
    VkDeviceQueueCreateInfo qi = {.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                  .queueFamilyIndex = vkr.qfam,
                                  .queueCount = 1,
                                  .pQueuePriorities = &prio};
    const char* dev_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo di = {.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                             .queueCreateInfoCount = 1,
                             .pQueueCreateInfos = &qi,
                             .enabledExtensionCount = 1,
                             .ppEnabledExtensionNames = &dev_ext};
    if (vkCreateDevice(vkr.phys, &di, NULL, &vkr.dev) != VK_SUCCESS)
        return fail("vkCreateDevice failed");
    VK_DEVICE_FNS(LOAD_DEVICE_FN)
    s_device_fns_loaded = 1;
    /* This single queue, from the family picked for both drawing and presenting, takes all
       submissions made here. */
    vkGetDeviceQueue(vkr.dev, vkr.qfam, 0, &vkr.queue);
    /* The reset flag is what allows vkr_begin to reset the command buffer on its own instead of
       the whole pool. */
    VkCommandPoolCreateInfo pi = {.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                  .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                  .queueFamilyIndex = vkr.qfam};
    if (vkCreateCommandPool(vkr.dev, &pi, NULL, &vkr.pool) != VK_SUCCESS)
        return fail("vkCreateCommandPool failed");
    VkCommandBufferAllocateInfo ci = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                      .commandPool = vkr.pool,
                                      .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                      .commandBufferCount = 1};
    if (vkAllocateCommandBuffers(vkr.dev, &ci, &vkr.cmd) != VK_SUCCESS)
        return fail("vkAllocateCommandBuffers failed");
    /* Created signalled, so a wait before the first submission would return at once and not hang. */
    VkFenceCreateInfo fi = {.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
                            .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    if (vkCreateFence(vkr.dev, &fi, NULL, &vkr.fence) != VK_SUCCESS)
        return fail("sync object creation failed");
    /* The order matters: make_pipelines writes the buffer handles into the descriptor set. */
    if (!make_buffers() || !make_pipelines()) return 0;
    if (!vkr_present_init()) return 0;
    return 1;
}

/* Does nothing if the renderer is already up. A NULL window or a failed step goes through
   shutdown, which releases the partial work and keeps the host's settings, so the call can be
   tried again. */
int vk_renderer_init_context(SDL_Window* window) {
    if (vkr.ctx_ok) return 1;
    if (!window || !init_steps(window)) {
        vk_renderer_shutdown();
        return 0;
    }
    /* Raised before the first use of the renderer, because vkr_flush, vkr_record_batch and
       vkr_prim_new return early while it is 0. */
    vkr.ctx_ok = 1;
    vkr_batch_reset();
    vkr_wide_reset();
    vkr_upload_all();
    printf("zandrel: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n");
    return 1;
}

int vk_renderer_ready(void) { return vkr.ctx_ok; }

/* Releases whatever initialisation managed to make, in reverse order of dependency, and returns
   vkr to its state before initialisation. It serves both a normal exit and a failed start, so
   every handle is tested first; a second call finds them all null. */
void vk_renderer_shutdown(void) {
    if (vkr.dev && !s_device_fns_loaded) {
        /* A device entry point was missing: nothing else was made on the device. */
        if (vkDestroyDevice) vkDestroyDevice(vkr.dev, NULL);
    } else if (vkr.dev) {
        if (vkr.ctx_ok) vkr_sync_cpu(); /* the CPU copy carries on for a software successor */
        /* Nothing may be destroyed while the GPU still uses it. The sync above comes first because
           it needs the renderer whole. */
        vkDeviceWaitIdle(vkr.dev);
        /* Also reached when a step before vkr_present_init failed, so it has to cope with
           presentation never having been set up. */
        vkr_present_destroy();
        if (vkr.pipe_raster) vkDestroyPipeline(vkr.dev, vkr.pipe_raster, NULL);
        if (vkr.pipe_copy) vkDestroyPipeline(vkr.dev, vkr.pipe_copy, NULL);
        if (vkr.pipe_display) vkDestroyPipeline(vkr.dev, vkr.pipe_display, NULL);
        /* Destroying the pool frees vkr.set with it, just as the command pool below takes vkr.cmd. */
        if (vkr.dpool) vkDestroyDescriptorPool(vkr.dev, vkr.dpool, NULL);
        if (vkr.layout) vkDestroyPipelineLayout(vkr.dev, vkr.layout, NULL);
        if (vkr.dsl) vkDestroyDescriptorSetLayout(vkr.dev, vkr.dsl, NULL);
        VkrBuffer* bufs[7] = {&vkr.vram,  &vkr.spans, &vkr.prims, &vkr.bins,
                              &vkr.index, &vkr.data,  &vkr.out};
        for (int i = 0; i < 7; ++i) vkr_buffer_destroy(bufs[i]);
        if (vkr.fence) vkDestroyFence(vkr.dev, vkr.fence, NULL);
        if (vkr.pool) vkDestroyCommandPool(vkr.dev, vkr.pool, NULL);
        vkDestroyDevice(vkr.dev, NULL);
    }
    /* The surface belongs to the instance and must go before it, and both need the library still
       loaded. */
    if (vkr.instance) {
        if (vkr.surface && vkDestroySurfaceKHR)
            vkDestroySurfaceKHR(vkr.instance, vkr.surface, NULL);
        if (vkDestroyInstance) vkDestroyInstance(vkr.instance, NULL);
    }
    if (s_library_loaded) SDL_Vulkan_UnloadLibrary();
    s_library_loaded = s_device_fns_loaded = 0;
    /* The pointer leads into the library just unloaded; the next initialisation fetches it again. */
    vkGetInstanceProcAddr = NULL;
    /* Keep the settings the host gave before initialisation; drop everything else. */
    const int mode = vkr.present_mode_req, scale = vkr.scale;
    /* The CPU copy of VRAM is not freed here; only its pointer is carried across the clearing,
       along with the draw state. */
    uint16_t* cpu = vkr.cpu_vram;
    const VkrDrawState st = vkr.st;
    /* This also clears ctx_ok, so vk_renderer_ready reports 0 and a later initialisation starts
       from the beginning. */
    memset(&vkr, 0, sizeof vkr);
    vkr.present_mode_req = mode;
    vkr.scale = scale;
    vkr.cpu_vram = cpu;
    vkr.st = st;
}
