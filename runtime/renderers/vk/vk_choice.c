/* The Vulkan renderer's choices from what the driver reports, kept pure so that tables of fake
 * devices and surfaces test them: the instance's extension list, the physical device and queue
 * family, the present mode, the swapchain's image count and format, the depth-stencil format. */
#include "vk_internal.h"

int vk_pick_device(const VkDeviceOffer* devs, uint32_t n, uint32_t* family) {
    int best = -1, best_score = 0;
    for (uint32_t d = 0; d < n; ++d) {
        /* A device's candidate is its first family that draws and presents; the others are not
         * looked at. The pack pass is a compute dispatch on the same queue, so the family must
         * run compute too (every device that draws has such a family). */
        const VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
        for (uint32_t i = 0; i < devs[d].families && i < VK_MAX_FAMILIES; ++i) {
            if ((devs[d].flags[i] & need) != need || !devs[d].present[i]) continue;
            const int score = devs[d].discrete ? 2 : 1;
            /* Strictly greater: the first among equals keeps the choice. */
            if (score > best_score) {
                best_score = score;
                best = (int)d;
                *family = i;
            }
            break;
        }
    }
    return best;
}

VkPresentModeKHR vk_pick_present_mode(int request, const VkPresentModeKHR* modes, uint32_t n) {
    const VkPresentModeKHR want =
        request ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    for (uint32_t i = 0; i < n; ++i)
        if (modes[i] == want) return want;
    return VK_PRESENT_MODE_FIFO_KHR; /* every surface offers it */
}

uint32_t vk_image_count(const VkSurfaceCapabilitiesKHR* caps) {
    uint32_t count = caps->minImageCount + 1;
    if (caps->maxImageCount != 0 && count > caps->maxImageCount) count = caps->maxImageCount;
    /* The image list holds VK_MAX_SC_IMAGES: one more than the minimum only while that fits (a
     * surface whose minimum is past it gets its minimum, which the caller refuses). */
    if (count > VK_MAX_SC_IMAGES) count = VK_MAX_SC_IMAGES;
    return count < caps->minImageCount ? caps->minImageCount : count;
}

VkSurfaceFormatKHR vk_pick_surface_format(const VkSurfaceFormatKHR* formats, uint32_t n) {
    if (n == 0) return (VkSurfaceFormatKHR){VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    for (uint32_t i = 0; i < n; ++i)
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM &&
            formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return formats[i];
    /* A plain 8-bit format before an sRGB one, which would encode the picture's colours twice. */
    for (uint32_t i = 0; i < n; ++i)
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM ||
            formats[i].format == VK_FORMAT_R8G8B8A8_UNORM)
            return formats[i];
    return formats[0];
}

VkFormat vk_pick_ds_format(VkFormatFeatureFlags d24_features, VkFormatFeatureFlags d32_features) {
    const VkFormatFeatureFlags need = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (d24_features & need) return VK_FORMAT_D24_UNORM_S8_UINT;
    if (d32_features & need) return VK_FORMAT_D32_SFLOAT_S8_UINT;
    return VK_FORMAT_D24_UNORM_S8_UINT;
}

void vk_instance_info(const char* const* exts, uint32_t n, VkApplicationInfo* app,
                      VkInstanceCreateInfo* info) {
    *app = (VkApplicationInfo){.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                               .pApplicationName = "zandrel",
                               .apiVersion = VK_API_VERSION_1_1};
    *info = (VkInstanceCreateInfo){
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        .pApplicationInfo = app,
        .enabledExtensionCount = n > VK_MAX_INSTANCE_EXTS ? VK_MAX_INSTANCE_EXTS : n,
        .ppEnabledExtensionNames = exts};
}
