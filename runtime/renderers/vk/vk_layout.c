/* Layout changes of the renderer's own colour images, each image's current layout tracked by its
 * owner: the access and stage to wait for come from the layout it leaves, those to block from the
 * layout it enters. Swapchain images are moved by explicit barriers instead. */
#include "vk_internal.h"

typedef struct LayoutUse {
    VkAccessFlags access;
    VkPipelineStageFlags stage;
} LayoutUse;

static LayoutUse use_of(VkImageLayout layout) {
    switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL:
        return (LayoutUse){VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                           VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return (LayoutUse){
            VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return (LayoutUse){VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return (LayoutUse){VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return (LayoutUse){VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    default: return (LayoutUse){0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT};
    }
}

void img_to(VkCommandBuffer cb, VkImage img, VkImageLayout* tracked, VkImageLayout to) {
    if (*tracked == to) return;
    /* A barrier has no place inside the VRAM pass that batches leave open. */
    if (cb == s_work_cb) vk_vram_pass_end();
    const LayoutUse from = use_of(*tracked), into = use_of(to);
    VkImageMemoryBarrier b = {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                              .srcAccessMask = from.access,
                              .dstAccessMask = into.access,
                              .oldLayout = *tracked,
                              .newLayout = to,
                              .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                              .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                              .image = img,
                              .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    vk_api.CmdPipelineBarrier(cb, from.stage, into.stage, 0, 0, NULL, 0, NULL, 1, &b);
    *tracked = to;
}
