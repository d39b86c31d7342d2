/* Vulkan renderer bring-up and take-down: the library through SDL's loader, the instance, the
 * physical device and its one queue family, the device and queue, the command pools, the two
 * frames in flight with their semaphores and fences, the swapchain and the cleared VRAM image,
 * then the render targets (vk_targets.c); and everything destroyed again in reverse. */
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

/* Each handle here doubles as a record of progress: null means not made, so teardown can run after
   a start that stopped at any step. Every start-up step returns 1, or 0 through fail, and
   init_steps runs them in order of dependence, stopping at the first 0. vk_renderer_init_context
   then either marks the context usable or takes down what was built. The non-static variables are
   shared with the drawing files, which read the device, queue, scale and ready flag directly. */
void* s_win;
VkInstance s_instance;
VkSurfaceKHR s_surface;
VkPhysicalDevice s_phys;
VkDevice s_dev;
/* Both command pools and the queue use this one family, so images can stay in exclusive sharing
   mode with no ownership transfers. */
static uint32_t s_qfam;
VkQueue s_queue;
VkPhysicalDeviceMemoryProperties s_memprops;
static VkCommandPool s_cmd_pool;
VkCommandBuffer s_cmd[VK_FRAMES];
VkFence s_fence[VK_FRAMES];
VkSemaphore s_sem_acquire[VK_FRAMES], s_sem_render[VK_FRAMES];
uint32_t s_frame_idx;
/* Multiplies both sides of the VRAM image: at 2, its 1024 columns become 2048. It must be at least
   1, since vk_geo_bias divides by it, and the image is sized from it once, at start-up. */
int s_scale = 1;
static int s_stencil_offered, s_stencil_export;

int vk_stencil_export(void) { return s_stencil_export; }
int vk_stencil_export_offered(void) { return s_stencil_offered; }
/* Any non-zero request becomes 1 if the device offers the extension, and 0 otherwise.
   create_device overwrites the choice with what the device offers, so a call made before start-up
   has no lasting effect. */
void vk_stencil_export_use(int on) { s_stencil_export = on && s_stencil_offered; }
/* Set once every start-up step has succeeded; while it is set, another init call returns 1 without
   touching anything. */
int s_ctx_ok;
/* While this is 0 the geometry code batches nothing and flush_geometry returns early. */
int s_ready;

/* How far start-up got, so that a failed one, and shutdown, release exactly what was made. */
static int s_library_loaded, s_device_fns_loaded;

/* The constant 0 lets a step report and give up in one statement, "return fail(...)". */
static int fail(const char* what) {
    printf("zandrel: vulkan: %s\n", what);
    return 0;
}

/* A CPU driver's queue thread builds each frame's work in a few megabytes of heap and frees them
 * at its end; the C library then hands the top of that thread's heap back to the system (past its
 * 128 KiB trim threshold) and every frame faults the same pages in again, zeroed. Keeping up to
 * 32 MiB of freed heap per arena stops that (the process-wide setting only delays returning
 * memory). */
static void keep_freed_heap(void) {
#ifdef __GLIBC__
    (void)mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

/* The first graphics-and-present family of each of the first 8 devices (16 families each),
 * chosen by vk_pick_device. */
static int choose_device(void) {
    /* n stays 0 if the counting call fails, so the test for no devices covers that failure too. */
    uint32_t n = 0;
    vk_api.EnumeratePhysicalDevices(s_instance, &n, NULL);
    if (n == 0) return fail("no Vulkan physical devices");
    VkPhysicalDevice devs[8];
    /* With 10 devices n becomes 8 and the next call returns VK_INCOMPLETE. That code is positive,
       so testing for a result below 0 accepts the shortened list and rejects real errors. */
    if (n > 8) n = 8;
    if (vk_api.EnumeratePhysicalDevices(s_instance, &n, devs) < 0 || n == 0)
        return fail("no Vulkan physical devices");
    VkDeviceOffer offers[8];
    VkPhysicalDeviceProperties props[8];
    for (uint32_t d = 0; d < n; ++d) {
        vk_api.GetPhysicalDeviceProperties(devs[d], &props[d]);
        VkDeviceOffer* o = &offers[d];
        /* Families past the device's own count keep zero flags and no present support. */
        memset(o, 0, sizeof *o);
        o->discrete = props[d].deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        uint32_t nq = 0;
        vk_api.GetPhysicalDeviceQueueFamilyProperties(devs[d], &nq, NULL);
        VkQueueFamilyProperties q[VK_MAX_FAMILIES];
        /* The count must be cut before the second query, because q and the offer's arrays are
           indexed up to it. */
        if (nq > VK_MAX_FAMILIES) nq = VK_MAX_FAMILIES;
        vk_api.GetPhysicalDeviceQueueFamilyProperties(devs[d], &nq, q);
        o->families = nq;
        for (uint32_t i = 0; i < nq; ++i) {
            VkBool32 present = VK_FALSE;
            /* A failed query counts as no present support, so one faulty family does not stop the
               search. */
            if (vk_api.GetPhysicalDeviceSurfaceSupportKHR(devs[d], i, s_surface, &present) !=
                VK_SUCCESS)
                present = VK_FALSE;
            o->flags[i] = q[i].queueFlags;
            o->present[i] = present == VK_TRUE;
        }
    }
    uint32_t family = 0;
    /* The result indexes devs and props alike, and is negative when no device has a suitable
       family; family is the queue family on the chosen device. */
    const int chosen = vk_pick_device(offers, n, &family);
    if (chosen < 0) return fail("no graphics+present queue family");
    s_phys = devs[chosen];
    s_qfam = family;
    vk_api.GetPhysicalDeviceMemoryProperties(s_phys, &s_memprops);
    printf("zandrel: vulkan: device = %s\n", props[chosen].deviceName);
    /* Done for CPU drivers alone, because the setting changes the allocator for the whole process. */
    if (props[chosen].deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) keep_freed_heap();
    return 1;
}

/* These three functions are looked up with a NULL instance because they are the ones needed before
   an instance exists. The rest wait for init_steps, which loads them through s_instance. */
static int create_instance(void) {
    vk_api.CreateInstance =
        (PFN_vkCreateInstance)vk_api.GetInstanceProcAddr(NULL, "vkCreateInstance");
    if (!vk_api.CreateInstance) return fail("missing vkCreateInstance");
    vk_api.EnumerateInstanceExtensionProperties =
        (PFN_vkEnumerateInstanceExtensionProperties)vk_api.GetInstanceProcAddr(
            NULL, "vkEnumerateInstanceExtensionProperties");
    if (!vk_api.EnumerateInstanceExtensionProperties)
        return fail("missing vkEnumerateInstanceExtensionProperties");
    vk_api.EnumerateInstanceLayerProperties =
        (PFN_vkEnumerateInstanceLayerProperties)vk_api.GetInstanceProcAddr(
            NULL, "vkEnumerateInstanceLayerProperties");
    if (!vk_api.EnumerateInstanceLayerProperties)
        return fail("missing vkEnumerateInstanceLayerProperties");
    Uint32 next = 0;
    /* SDL owns the returned array, so it is not freed here. */
    const char* const* exts = SDL_Vulkan_GetInstanceExtensions(&next);
    if (!exts || next == 0) return fail("SDL_Vulkan_GetInstanceExtensions failed");
    VkApplicationInfo app;
    VkInstanceCreateInfo ii;
    /* app and ii live in this frame together, so whatever ii points to in app is still valid when
       CreateInstance reads it. */
    vk_instance_info(exts, next, &app, &ii);
    if (vk_api.CreateInstance(&ii, NULL, &s_instance) != VK_SUCCESS) {
        /* The handle's value after a failed create call is not to be relied on. It is put back to
           null because teardown destroys any non-null handle; the other create steps do the same. */
        s_instance = VK_NULL_HANDLE;
        return fail("vkCreateInstance failed");
    }
    return 1;
}

/* Every failure, including running out of memory, answers 0, so an optional extension is then left
   unused and start-up goes on. */
static int device_has_extension(const char* name) {
    uint32_t n = 0;
    if (vk_api.EnumerateDeviceExtensionProperties(s_phys, NULL, &n, NULL) != VK_SUCCESS || n == 0)
        return 0;
    VkExtensionProperties* props = malloc(sizeof *props * n);
    if (!props) return 0;
    int found = 0;
    /* The second call rewrites n with the number of entries filled in, so the loop stays within
       them even if the list changed between the calls. A partial list (VK_INCOMPLETE) is searched
       as well. */
    if (vk_api.EnumerateDeviceExtensionProperties(s_phys, NULL, &n, props) >= 0)
        for (uint32_t i = 0; i < n && !found; ++i)
            found = strcmp(props[i].extensionName, name) == 0;
    free(props);
    return found;
}

static int create_device(void) {
    const float prio = 1.0f;
    const VkDeviceQueueCreateInfo qi = {.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                        .queueFamilyIndex = s_qfam,
                                        .queueCount = 1,
                                        .pQueuePriorities = &prio};
    /* The extension is enabled whenever it is offered, whatever is chosen later, so
       vk_stencil_export_use can switch its use on and off without a new device. */
    s_stencil_offered = device_has_extension(VK_EXT_SHADER_STENCIL_EXPORT_EXTENSION_NAME);
    s_stencil_export = s_stencil_offered;
    /* The swapchain extension must stay first: the enabled count is 1 or 2, and a count of 1 drops
       the last entry. */
    const char* exts[2] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME,
                           VK_EXT_SHADER_STENCIL_EXPORT_EXTENSION_NAME};
    const VkDeviceCreateInfo di = {.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                   .queueCreateInfoCount = 1,
                                   .pQueueCreateInfos = &qi,
                                   .enabledExtensionCount = s_stencil_offered ? 2u : 1u,
                                   .ppEnabledExtensionNames = exts};
    if (vk_api.CreateDevice(s_phys, &di, NULL, &s_dev) != VK_SUCCESS) {
        s_dev = VK_NULL_HANDLE;
        return fail("vkCreateDevice failed");
    }
    return 1;
}

static int create_pools(void) {
    /* Index 0 is the one queue that create_device asked for. */
    vk_api.GetDeviceQueue(s_dev, s_qfam, 0, &s_queue);
    /* The reset flag lets each frame's command buffer be recorded again by itself, without
       resetting the other frame's. */
    VkCommandPoolCreateInfo pi = {.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                  .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                  .queueFamilyIndex = s_qfam};
    if (vk_api.CreateCommandPool(s_dev, &pi, NULL, &s_cmd_pool) != VK_SUCCESS) {
        s_cmd_pool = VK_NULL_HANDLE;
        return fail("vkCreateCommandPool failed");
    }
    /* This replaces the reset flag and does not add to it, so command buffers of the work pool
       cannot be reset one by one; they are freed, or the whole pool is reset. */
    pi.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (vk_api.CreateCommandPool(s_dev, &pi, NULL, &s_work_pool) != VK_SUCCESS) {
        s_work_pool = VK_NULL_HANDLE;
        return fail("vkCreateCommandPool(work) failed");
    }
    return 1;
}

static int create_frames(void) {
    const VkCommandBufferAllocateInfo ci = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                            .commandPool = s_cmd_pool,
                                            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                            .commandBufferCount = VK_FRAMES};
    if (vk_api.AllocateCommandBuffers(s_dev, &ci, s_cmd) != VK_SUCCESS) {
        memset(s_cmd, 0, sizeof s_cmd);
        return fail("vkAllocateCommandBuffers failed");
    }
    const VkSemaphoreCreateInfo si = {.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    /* The fences start signalled because no frame has been submitted yet; a first wait on an
       unsignalled one would never end. */
    const VkFenceCreateInfo fi = {.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO,
                                  .flags = VK_FENCE_CREATE_SIGNALED_BIT};
    /* A failure part way leaves the earlier objects set and the later ones null. If the fence of
       frame 1 fails, teardown destroys frame 0's three objects and frame 1's two semaphores. */
    for (int i = 0; i < VK_FRAMES; ++i) {
        if (vk_api.CreateSemaphore(s_dev, &si, NULL, &s_sem_acquire[i]) != VK_SUCCESS) {
            s_sem_acquire[i] = VK_NULL_HANDLE;
            return fail("sync object creation failed");
        }
        if (vk_api.CreateSemaphore(s_dev, &si, NULL, &s_sem_render[i]) != VK_SUCCESS) {
            s_sem_render[i] = VK_NULL_HANDLE;
            return fail("sync object creation failed");
        }
        if (vk_api.CreateFence(s_dev, &fi, NULL, &s_fence[i]) != VK_SUCCESS) {
            s_fence[i] = VK_NULL_HANDLE;
            return fail("sync object creation failed");
        }
    }
    return 1;
}

/* The scaled VRAM colour image on device-local memory, cleared to 0 in the work command buffer
 * and left as a transfer source. */
static int create_vram_image(void) {
    const uint32_t sw = VK_VRAM_W * (uint32_t)s_scale, sh = VK_VRAM_H * (uint32_t)s_scale;
    const VkImageCreateInfo ii = {
        .sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
        .imageType = VK_IMAGE_TYPE_2D,
        .format = VK_FORMAT_R8G8B8A8_UNORM,
        .extent = {sw, sh, 1},
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .tiling = VK_IMAGE_TILING_OPTIMAL,
        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
    if (vk_api.CreateImage(s_dev, &ii, NULL, &s_vram_img) != VK_SUCCESS) {
        s_vram_img = VK_NULL_HANDLE;
        return fail("vram image create failed");
    }
    VkMemoryRequirements req;
    vk_api.GetImageMemoryRequirements(s_dev, s_vram_img, &req);
    uint32_t type = 0;
    /* The type must be among those the image allows (memoryTypeBits) as well as device-local. */
    if (!vk_find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &type))
        return fail("no device-local memory");
    const VkMemoryAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                     .allocationSize = req.size,
                                     .memoryTypeIndex = type};
    if (vk_api.AllocateMemory(s_dev, &ai, NULL, &s_vram_mem) != VK_SUCCESS) {
        s_vram_mem = VK_NULL_HANDLE;
        return fail("vram memory alloc failed");
    }
    /* The memory has to be bound before any recorded command uses the image. */
    vk_api.BindImageMemory(s_dev, s_vram_img, s_vram_mem, 0);
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return fail("work command buffer failed");
    /* The clear needs the transfer-destination layout. s_vram_layout goes in by address so that
       the tracked layout follows the image, and later passes move it on from there. */
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero = {.float32 = {0.0f, 0.0f, 0.0f, 0.0f}};
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk_api.CmdClearColorImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                              &range);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    /* The clear is recorded here, not submitted, so it has to be marked as pending work. */
    vk_work_mark_pending();
    return 1;
}

/* Expands to an assignment and a hidden return, so it fits only in a function returning int.
   LOAD_INSTANCE_FN(CreateDevice) fills vk_api.CreateDevice from "vkCreateDevice", and a null
   pointer ends start-up there. */
#define LOAD_INSTANCE_FN(name)                                                      \
    vk_api.name = (PFN_vk##name)vk_api.GetInstanceProcAddr(s_instance, "vk" #name); \
    if (!vk_api.name) return fail("missing vk" #name);
/* Needs s_dev, and GetDeviceProcAddr from the instance functions, so it comes after both. */
#define LOAD_DEVICE_FN(name)                                                 \
    vk_api.name = (PFN_vk##name)vk_api.GetDeviceProcAddr(s_dev, "vk" #name); \
    if (!vk_api.name) return fail("missing vk" #name);

/* The order is binding. The surface comes before the device choice, which asks each family whether
   it can present to it, and the instance functions come before both. */
static int init_steps(SDL_Window* window) {
    s_win = window;
    if (!SDL_Vulkan_LoadLibrary(NULL))
        return fail("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
    /* Set straight after the load, so that any later failure is matched by one unload in teardown. */
    s_library_loaded = 1;
    vk_api.GetInstanceProcAddr = (PFN_vkGetInstanceProcAddr)SDL_Vulkan_GetVkGetInstanceProcAddr();
    if (!vk_api.GetInstanceProcAddr) return fail("no vkGetInstanceProcAddr from SDL");
    if (!create_instance()) return 0;
    VK_INSTANCE_FNS(LOAD_INSTANCE_FN)
    if (!SDL_Vulkan_CreateSurface(window, s_instance, NULL, &s_surface)) {
        s_surface = VK_NULL_HANDLE;
        return fail("SDL_Vulkan_CreateSurface failed");
    }
    if (!choose_device() || !create_device()) return 0;
    VK_DEVICE_FNS(LOAD_DEVICE_FN)
    s_device_fns_loaded = 1;
    /* The pools come first: create_frames allocates from s_cmd_pool, and the VRAM clear needs a
       work command buffer. The && chain stops at the first step that fails. */
    return create_pools() && create_swapchain() && create_frames() && create_vram_image() &&
           create_render_targets();
}

static void teardown(void);

int vk_renderer_init_context(struct SDL_Window* window) {
    /* A repeated call succeeds without looking at window; changing windows takes a shutdown first. */
    if (s_ctx_ok) return 1;
    if (!window) return fail("no window to draw on");
    if (s_dev || s_instance) teardown(); /* what a renderer that stopped working left */
    if (!init_steps(window)) {
        teardown(); /* nothing half-made outlives a failed start */
        return 0;
    }
    s_ctx_ok = 1;
    printf("zandrel: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n");
    return 1;
}

int vk_renderer_ready(void) { return s_ctx_ok; }

/* The handle is read, passed and then assigned, so it must be a plain variable or array element.
   Nulling it makes a second pass over the same handle do nothing. */
#define DESTROY(fn, handle)                  \
    do {                                     \
        if (handle) fn(s_dev, handle, NULL); \
        handle = VK_NULL_HANDLE;             \
    } while (0)

/* Views go before their images, and memory goes after the buffer or image bound to it. Objects
   that a failed start did not reach are null and skipped. */
static void destroy_targets(void) {
    DESTROY(vk_api.DestroySampler, s_samp);
    DESTROY(vk_api.DestroyFramebuffer, s_fbo);
    DESTROY(vk_api.DestroyRenderPass, s_rpass);
    DESTROY(vk_api.DestroyImageView, s_vram_view);
    DESTROY(vk_api.DestroyImageView, s_raw_view);
    DESTROY(vk_api.DestroyImageView, s_ds_view);
    DESTROY(vk_api.DestroyImageView, s_scratch_view);
    DESTROY(vk_api.DestroyImageView, s_up_view);
    DESTROY(vk_api.DestroyBuffer, s_vbuf);
    DESTROY(vk_api.FreeMemory, s_vbuf_mem);
    DESTROY(vk_api.DestroyBuffer, s_tbuf);
    DESTROY(vk_api.FreeMemory, s_tbuf_mem);
    /* Freeing the memory also ended its mapping. geo_room tests s_vmap, so the null keeps vertices
       from being written through the old address. */
    s_vmap = NULL;
    s_tmap = NULL;
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    DESTROY(vk_api.DestroyImage, s_vram_img);
    DESTROY(vk_api.FreeMemory, s_vram_mem);
    DESTROY(vk_api.DestroyImage, s_raw_img);
    DESTROY(vk_api.FreeMemory, s_raw_mem);
    DESTROY(vk_api.DestroyImage, s_ds_img);
    DESTROY(vk_api.FreeMemory, s_ds_mem);
    DESTROY(vk_api.DestroyImage, s_scratch_img);
    DESTROY(vk_api.FreeMemory, s_scratch_mem);
    DESTROY(vk_api.DestroyImage, s_up_img);
    DESTROY(vk_api.FreeMemory, s_up_mem);
    /* A new image starts in the undefined layout, so the tracked values must go back to it;
       otherwise the first transition after a restart would name a layout the image is not in. */
    s_vram_layout = s_raw_layout = s_up_layout = s_scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

/* Everything on the device, in the order the other groups' objects depend on one another. */
static void destroy_device_objects(void) {
    /* Nothing below may be destroyed while the GPU still uses it. */
    vk_api.DeviceWaitIdle(s_dev);
    pp_release_swapchain();
    pp_destroy();
    if (s_queue) vk_gpu_sync_internal();
    vk_present_free();
    for (int i = 0; i < VK_STAGING_POOL; ++i)
        if (s_staging_cache[i].buf) staging_destroy(s_staging_cache[i].buf, s_staging_cache[i].mem);
    wide_free_all();
    vk_pipelines_destroy();
    destroy_targets();
    for (int i = 0; i < VK_FRAMES; ++i) {
        DESTROY(vk_api.DestroySemaphore, s_sem_acquire[i]);
        DESTROY(vk_api.DestroySemaphore, s_sem_render[i]);
        DESTROY(vk_api.DestroyFence, s_fence[i]);
    }
    pp_release_swapchain();
    /* The swapchain must be gone before teardown destroys the surface it was made for. */
    DESTROY(vk_api.DestroySwapchainKHR, s_swapchain);
    /* Destroying a pool frees its command buffers, which is why teardown merely nulls s_cmd and
       s_work_cb. */
    DESTROY(vk_api.DestroyCommandPool, s_work_pool);
    DESTROY(vk_api.DestroyCommandPool, s_cmd_pool);
}

static void teardown(void) {
    if (s_dev) {
        /* Pools and all later objects are made after this flag is set. Without it there is nothing
           on the device to destroy, and some of the function pointers may still be null. */
        if (s_device_fns_loaded) destroy_device_objects();
        if (vk_api.DestroyDevice) vk_api.DestroyDevice(s_dev, NULL);
    }
    if (s_instance) {
        /* The pointer tests matter when loading the instance functions stopped half way. The
           surface belongs to the instance, so it goes first. */
        if (s_surface && vk_api.DestroySurfaceKHR)
            vk_api.DestroySurfaceKHR(s_instance, s_surface, NULL);
        if (vk_api.DestroyInstance) vk_api.DestroyInstance(s_instance, NULL);
    }
    if (s_library_loaded) SDL_Vulkan_UnloadLibrary();
    /* Back to the state before start-up (the host's scale and present mode stay), so that a
     * later start begins from nothing. */
    s_library_loaded = s_device_fns_loaded = 0;
    /* Cleared after the last call through it, since the pointers lead into the library just
       released; the next start loads them all again. */
    vk_api = (VkApi){0};
    s_dev = VK_NULL_HANDLE;
    s_queue = VK_NULL_HANDLE;
    s_surface = VK_NULL_HANDLE;
    s_instance = VK_NULL_HANDLE;
    s_phys = VK_NULL_HANDLE;
    s_stencil_offered = s_stencil_export = 0;
    s_win = NULL;
    memset(s_cmd, 0, sizeof s_cmd);
    /* Its pool is gone, and vk_vram_pass and vk_vram_pass_end take a non-null value as a buffer
       they can record into. */
    s_work_cb = VK_NULL_HANDLE;
    s_work_pending = 0;
    s_frame_idx = 0;
    s_sc_count = 0;
    s_sc_extent = (VkExtent2D){0, 0};
    s_ready = 0;
    s_ctx_ok = 0;
}

void vk_renderer_shutdown(void) {
    /* With neither a device nor an instance there is nothing to release, so a second shutdown does
       nothing. */
    if (!s_dev && !s_instance) return;
    /* The sync needs the live device and its images, so it must come before teardown, and it is
       skipped when the context is not usable. */
    if (s_ctx_ok) vk_renderer_sync_cpu(); /* the CPU copy carries on for a software successor */
    teardown();
}
