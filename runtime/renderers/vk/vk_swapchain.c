/* The window's swapchain: its format, extent (clamped to the surface's limits; none while the
 * window has no size), image count and present mode, and its image list. Made at start-up and
 * again by the presenters after the surface reports the old one out of date. */
#include <SDL3/SDL.h>
#include <stdio.h>

#include "vk_internal.h"

VkSwapchainKHR s_swapchain;
VkFormat s_sc_format;
VkExtent2D s_sc_extent;
uint32_t s_sc_count;
VkImage s_sc_images[VK_MAX_SC_IMAGES];
int s_present_mode_req = 1;

static int say(const char* what) {
    printf("zandrel: vulkan: %s\n", what);
    return 0;
}

VkExtent2D vk_swapchain_extent(const VkSurfaceCapabilitiesKHR* caps, int ww, int wh) {
    VkExtent2D ext = caps->currentExtent;
    if (ext.width == UINT32_MAX) {
        ext.width = ww > 0 ? (uint32_t)ww : 0;
        ext.height = wh > 0 ? (uint32_t)wh : 0;
    }
    /* A window of no size (minimised) has nothing to present to, whatever the limits say. */
    if (ext.width == 0 || ext.height == 0) return (VkExtent2D){0, 0};
    /* The surface's limits hold over the window's own idea of its size. */
    if (ext.width < caps->minImageExtent.width) ext.width = caps->minImageExtent.width;
    if (ext.height < caps->minImageExtent.height) ext.height = caps->minImageExtent.height;
    if (ext.width > caps->maxImageExtent.width) ext.width = caps->maxImageExtent.width;
    if (ext.height > caps->maxImageExtent.height) ext.height = caps->maxImageExtent.height;
    return ext;
}

/* The usage of the images: drawn into by the present pass, copied into by the blit fallback and
 * the overlays, and copied out by window screenshots where the surface allows it. */
static VkImageUsageFlags image_usage(const VkSurfaceCapabilitiesKHR* caps) {
    return VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
           (caps->supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
}

int create_swapchain(void) {
    VkSurfaceCapabilitiesKHR caps;
    if (vk_api.GetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps) != VK_SUCCESS)
        return say("vkGetPhysicalDeviceSurfaceCapabilitiesKHR failed");
    /* At most 16 formats and 8 present modes are looked at (the counts are asked first). */
    VkSurfaceFormatKHR formats[16];
    uint32_t nf = 0;
    vk_api.GetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nf, NULL);
    if (nf > 16) nf = 16;
    if (nf && vk_api.GetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nf, formats) < 0)
        nf = 0;
    if (nf == 0) return say("the window's surface offers no formats");
    VkPresentModeKHR modes[8];
    uint32_t nm = 0;
    vk_api.GetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nm, NULL);
    if (nm > 8) nm = 8;
    if (nm && vk_api.GetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nm, modes) < 0)
        nm = 0;

    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels((SDL_Window*)s_win, &ww, &wh);
    s_sc_extent = vk_swapchain_extent(&caps, ww, wh);
    s_sc_count = 0;
    if (s_sc_extent.width == 0) return 1; /* no size: nothing to present until it has one */

    const VkSurfaceFormatKHR fmt = vk_pick_surface_format(formats, nf);
    const uint32_t count = vk_image_count(&caps);
    if (count > VK_MAX_SC_IMAGES)
        return say("the window's surface needs more swapchain images than the renderer keeps");
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if (!(caps.supportedCompositeAlpha & alpha) && caps.supportedCompositeAlpha)
        alpha = (VkCompositeAlphaFlagBitsKHR)(caps.supportedCompositeAlpha &
                                              -caps.supportedCompositeAlpha);
    const VkSwapchainCreateInfoKHR si = {
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = s_surface,
        .minImageCount = count,
        .imageFormat = fmt.format,
        .imageColorSpace = fmt.colorSpace,
        .imageExtent = s_sc_extent,
        .imageArrayLayers = 1,
        .imageUsage = image_usage(&caps),
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .preTransform = caps.currentTransform,
        .compositeAlpha = alpha,
        .presentMode = vk_pick_present_mode(s_present_mode_req, modes, nm),
        .clipped = VK_TRUE,
        .oldSwapchain = s_swapchain};
    /* A caller that kept the old swapchain hands it over; it goes once the new one exists. */
    const VkSwapchainKHR old = s_swapchain;
    if (old) {
        vk_api.DeviceWaitIdle(s_dev);
        pp_release_swapchain();
    }
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const VkResult r = vk_api.CreateSwapchainKHR(s_dev, &si, NULL, &made);
    if (old) vk_api.DestroySwapchainKHR(s_dev, old, NULL);
    s_swapchain = r == VK_SUCCESS ? made : VK_NULL_HANDLE;
    if (!s_swapchain) return say("vkCreateSwapchainKHR failed");
    s_sc_format = fmt.format;
    uint32_t n = 0;
    vk_api.GetSwapchainImagesKHR(s_dev, s_swapchain, &n, NULL);
    /* Every index an acquisition can answer needs its entry: a longer list is refused. */
    if (n == 0 || n > VK_MAX_SC_IMAGES) {
        vk_api.DestroySwapchainKHR(s_dev, s_swapchain, NULL);
        s_swapchain = VK_NULL_HANDLE;
        return say("the swapchain has more images than the renderer keeps");
    }
    vk_api.GetSwapchainImagesKHR(s_dev, s_swapchain, &n, s_sc_images);
    s_sc_count = n;
    return 1;
}
