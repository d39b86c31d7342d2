/* The GPU side of VRAM after the VRAM image itself: the raw mirror, the depth-stencil partner
 * whose stencil holds the mask bit, the scratch and upload images, their first clears, the
 * render pass, framebuffer and sampler draws record against, the pipelines, and the two mapped
 * vertex buffers; at the end both GPU copies take the CPU VRAM. */
#include <stdio.h>

#include "vk_internal.h"

/* The VRAM, depth-stencil and scratch images are VRAM size times s_scale, while the raw mirror and
   the upload image stay at native size whatever the scale. The VRAM image has to exist before
   create_render_targets, which only adds its view. */
VkImage s_vram_img, s_ds_img, s_raw_img, s_up_img, s_scratch_img;
VkDeviceMemory s_vram_mem, s_ds_mem, s_raw_mem, s_up_mem, s_scratch_mem;
VkImageView s_vram_view, s_ds_view, s_raw_view, s_up_view, s_scratch_view;
/* Layout each colour image was last moved to, kept current by passing its address to img_to. The
   depth-stencil image has no entry: its barriers are written out in record_first_clears, and the
   render pass then begins and ends in the layout set there. */
VkImageLayout s_vram_layout, s_raw_layout, s_up_layout, s_scratch_layout;
VkFormat s_ds_format;
VkRenderPass s_rpass;
VkFramebuffer s_fbo;
VkSampler s_samp;
VkBuffer s_vbuf, s_tbuf;
VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
VkGeoVertex* s_vmap;
VkTexVertex* s_tmap;
/* Base is the first vertex of the open batch and count the vertices in it. A textured flush with
   base 300 and count 6 draws vertices 300 to 305, then leaves base 306 and count 0, so vertices
   the GPU may still read are not overwritten by the next batch. */
uint32_t s_vbase, s_vcount, s_tbase, s_tcount;

/* A changed vertex struct or vertex count stops the build here until the expected byte size is
   changed with it. */
_Static_assert(VK_GEO_VERTS * sizeof(VkGeoVertex) == 0x2C0000, "flat vertex buffer size");
_Static_assert(VK_TEX_VERTS * sizeof(VkTexVertex) == 0x1c8000, "textured vertex buffer size");

/* Answers 0 so that a failing step can report and return in one statement. */
static int say(const char* what) {
    printf("zandrel: vulkan: %s\n", what);
    return 0;
}

/* The view covers mip level 0 and layer 0 only. Failure comes back as a null handle, which the
   caller must test. */
static VkImageView color_view(VkImage img, VkFormat format) {
    const VkImageViewCreateInfo vi = {.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                      .image = img,
                                      .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                      .format = format,
                                      .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    VkImageView view = VK_NULL_HANDLE;
    if (vk_api.CreateImageView(s_dev, &vi, NULL, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
    return view;
}

/* The raw mirror cleared to 0 and left for sampling; the depth-stencil image cleared to depth 0
 * and stencil 0 and left as an attachment. 0 when there is no work command buffer. */
static int record_first_clears(void) {
    /* The clears are only recorded here; they run at the sync in create_render_targets, before the
       first upload. */
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return say("work command buffer failed");
    const VkImageSubresourceRange color = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero = {.uint32 = {0, 0, 0, 0}};
    vk_api.CmdClearColorImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                              &color);
    img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    /* One range serves both barriers and the clear. Both aspects are named because a barrier on a
       combined depth-stencil image has to cover the two together. */
    const VkImageSubresourceRange ds = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0,
                                        1, 0, 1};
    /* Coming from an undefined layout discards the old contents, which is fine as the clear
       overwrites the whole image. Nothing has used the image yet, so there is no access to wait
       for. */
    VkImageMemoryBarrier b = {.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                              .srcAccessMask = 0,
                              .dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                              .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
                              .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                              .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                              .image = s_ds_img,
                              .subresourceRange = ds};
    vk_api.CmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              0, 0, NULL, 0, NULL, 1, &b);
    /* Stencil 0 means no pixel has its mask bit set. The render pass loads stencil, so it needs
       defined contents before the first draw. */
    const VkClearDepthStencilValue dsz = {0.0f, 0};
    vk_api.CmdClearDepthStencilImage(cb, s_ds_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dsz, 1,
                                     &ds);
    /* The same barrier is turned round for the way out; image and range stay. The early fragment
       tests are the stage to hold back, as that is where a pass loads its stencil. */
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    vk_api.CmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0, NULL, 0, NULL, 1,
                              &b);
    vk_work_mark_pending();
    return 1;
}

static int make_render_pass(void) {
    /* Colour and stencil are loaded and stored because a pass may be closed and reopened between
       batches, and earlier drawing and mask bits must survive that. Depth is not carried from one
       pass to the next. Initial and final layouts are equal, so the pass changes no layout: both
       images must already be in these layouts when it begins. */
    const VkAttachmentDescription att[2] = {
        {.format = VK_FORMAT_R8G8B8A8_UNORM,
         .samples = VK_SAMPLE_COUNT_1_BIT,
         .loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
         .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
         .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
         .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
         .initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
         .finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
        {.format = s_ds_format,
         .samples = VK_SAMPLE_COUNT_1_BIT,
         .loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
         .storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
         .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
         .stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE,
         .initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
         .finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}};
    /* The numbers 0 and 1 index att, and the framebuffer's views below must keep the same order. */
    const VkAttachmentReference cref = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference dref = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    const VkSubpassDescription sub = {.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                                      .colorAttachmentCount = 1,
                                      .pColorAttachments = &cref,
                                      .pDepthStencilAttachment = &dref};
    const VkRenderPassCreateInfo ri = {.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                       .attachmentCount = 2,
                                       .pAttachments = att,
                                       .subpassCount = 1,
                                       .pSubpasses = &sub};
    /* After a failed create the handle's value can't be relied on, so it is put back to null. */
    if (vk_api.CreateRenderPass(s_dev, &ri, NULL, &s_rpass) != VK_SUCCESS) {
        s_rpass = VK_NULL_HANDLE;
        return say("render pass failed");
    }
    const VkImageView views[2] = {s_vram_view, s_ds_view};
    /* The size is in scaled pixels and must not exceed either attachment: at s_scale 3 it is three
       times VRAM in each direction, like the depth-stencil image. */
    const VkFramebufferCreateInfo fi = {.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                        .renderPass = s_rpass,
                                        .attachmentCount = 2,
                                        .pAttachments = views,
                                        .width = VK_VRAM_W * (uint32_t)s_scale,
                                        .height = VK_VRAM_H * (uint32_t)s_scale,
                                        .layers = 1};
    if (vk_api.CreateFramebuffer(s_dev, &fi, NULL, &s_fbo) != VK_SUCCESS) {
        s_fbo = VK_NULL_HANDLE;
        return say("framebuffer failed");
    }
    /* Nearest filtering is required for the raw mirror: its integer format can't be filtered
       linearly, and blending packed 16-bit words would give meaningless texels. The images have
       one mip level, so the level of detail is pinned to 0. */
    const VkSamplerCreateInfo si = {.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                                    .magFilter = VK_FILTER_NEAREST,
                                    .minFilter = VK_FILTER_NEAREST,
                                    .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                    .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                    .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                    .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                    .minLod = 0.0f,
                                    .maxLod = 0.0f};
    if (vk_api.CreateSampler(s_dev, &si, NULL, &s_samp) != VK_SUCCESS) {
        s_samp = VK_NULL_HANDLE;
        return say("sampler failed");
    }
    return 1;
}

/* Needs the device, s_scale and s_vram_img in place. Returns 0 at the first step that fails,
   before s_ready is set, and leaves what was already made in the globals. */
int create_render_targets(void) {
    const uint32_t sw = VK_VRAM_W * (uint32_t)s_scale, sh = VK_VRAM_H * (uint32_t)s_scale;
    s_vram_view = color_view(s_vram_img, VK_FORMAT_R8G8B8A8_UNORM);
    if (!s_vram_view) return say("vram image view failed");
    /* One unsigned 16-bit word per native VRAM pixel, so textured draws read exact values.
       Transfer destination usage is needed by the first clear, sampled usage by the textured
       draws. */
    if (!make_image(VK_FORMAT_R16_UINT, VK_VRAM_W, VK_VRAM_H,
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_raw_img, &s_raw_mem, &s_raw_view))
        return 0;
    VkFormatProperties d24, d32;
    vk_api.GetPhysicalDeviceFormatProperties(s_phys, VK_FORMAT_D24_UNORM_S8_UINT, &d24);
    vk_api.GetPhysicalDeviceFormatProperties(s_phys, VK_FORMAT_D32_SFLOAT_S8_UINT, &d32);
    /* The format must be settled before both the image and the render pass are made, since the two
       have to agree on it. */
    s_ds_format = vk_pick_ds_format(d24.optimalTilingFeatures, d32.optimalTilingFeatures);
    /* The chain stops at the first image that fails. Depth-stencil takes the scaled size because
       it shares a framebuffer with the VRAM image. */
    if (!make_image(s_ds_format, sw, sh,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                    VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_ds_img, &s_ds_mem,
                    &s_ds_view) ||
        !make_image(VK_FORMAT_R8G8B8A8_UNORM, sw, sh,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_scratch_img, &s_scratch_mem, &s_scratch_view) ||
        !make_image(VK_FORMAT_R8G8B8A8_UNORM, VK_VRAM_W, VK_VRAM_H,
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT, &s_up_img, &s_up_mem, &s_up_view))
        return 0;
    /* The order matters: the clears need the images, the framebuffer needs their views, and the
       pipelines come after the render pass. */
    if (!record_first_clears() || !make_render_pass() || !vk_pipelines_create()) return 0;
    /* The buffers stay mapped, and batches write vertices straight through s_vmap and s_tmap. */
    if (!create_buffer_mapped((VkDeviceSize)VK_GEO_VERTS * sizeof(VkGeoVertex), &s_vbuf,
                              &s_vbuf_mem, (void**)&s_vmap) ||
        !create_buffer_mapped((VkDeviceSize)VK_TEX_VERTS * sizeof(VkTexVertex), &s_tbuf,
                              &s_tbuf_mem, (void**)&s_tmap))
        return 0;
    vk_gpu_sync_internal(); /* runs the clears */
    /* Set only once every object exists: until then draw calls such as flush_tex_batch return
       without recording. */
    s_ready = 1;
    /* Corners are inclusive, hence the - 1. The whole of VRAM is queued because the raw mirror
       holds only zeros so far. */
    up_add(0, 0, VK_VRAM_W - 1, VK_VRAM_H - 1);
    flush_cpu_upload();
    return 1;
}
