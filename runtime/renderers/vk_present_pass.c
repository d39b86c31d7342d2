/* The present pass: a render pass on the swapchain image that clears it to opaque black and draws
 * one triangle sampling a source rectangle of a picture image into the destination rectangle,
 * leaving the image in TRANSFER_DST_OPTIMAL for the overlays. Made on its first use; its render
 * pass, pipeline, views and framebuffers belong to one swapchain and go when that one does. */
#include <stdio.h>
#include <string.h>

#include "vk_internal.h"

/* Recording goes through one entry point, which builds what it lacks, points the single descriptor
   set at the caller's picture view and records a whole render pass into the caller's command
   buffer. It answers 1 once the pass is recorded and 0 when nothing was recorded, so the caller
   can still clear and blit instead. Two lifetimes share one static state: shaders, samplers and
   layouts last until shutdown, while the objects tied to the surface format or to an image are
   dropped with the swapchain and rebuilt by the next draw. The release must run before the
   swapchain itself is destroyed, with no submission still using its objects. */
static const uint32_t k_present_vert_spv[] =
#include "vk_present_vert.spv.inc"
    ;
static const uint32_t k_present_frag_spv[] =
#include "vk_present_frag.spv.inc"
    ;

/* Zeroed static storage is the starting state: a null handle means not made yet, and the draw
   tests layout and pipe to decide what to build. Shutdown returns it all to zero, so a later start
   builds everything again. */
static struct {
    int failed; /* making the shared objects failed: every present blits until shutdown */
    VkShaderModule vs, fs;
    VkSampler nearest, linear;
    VkDescriptorSetLayout dsl;
    VkDescriptorPool pool;
    /* One set: a present waits for its own submission before the next one rewrites it. */
    VkDescriptorSet set;
    /* Made last of the shared handles, so a non-null value tells the draw that the whole group
       before it exists. */
    VkPipelineLayout layout;
    /* Kept from the device's properties so that each draw can test its rectangle without asking
       the driver again. */
    VkPhysicalDeviceLimits limits;
    /* Per swapchain. */
    VkRenderPass rp;
    /* Made after rp and from it, so a non-null pipe means that both exist. */
    VkPipeline pipe;
    /* Indexed by swapchain image, like vkr.sc_images. Slots fill as images are first drawn to, so
       some may stay null for the swapchain's whole life. */
    VkImageView views[VKR_MAX_SC_IMAGES];
    VkFramebuffer fbs[VKR_MAX_SC_IMAGES];
    /* drawn counts recorded passes, including those that only clear. declined counts draws refused
       for their own index, rectangle or framebuffer, but not those turned away because failed is
       set. Both carry on across swapchain rebuilds. */
    uint64_t drawn, declined;
} s_pp;

/* size is in bytes, not words, as Vulkan expects for codeSize. A failure comes back as a null
   handle, which make_shared tests. */
static VkShaderModule make_module(const uint32_t* code, size_t size) {
    VkShaderModuleCreateInfo mi = {
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, .codeSize = size, .pCode = code};
    VkShaderModule m = VK_NULL_HANDLE;
    if (vkCreateShaderModule(vkr.dev, &mi, NULL, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

/* Clamping keeps linear filtering at the image's border from blending in texels of the opposite
   edge. Only mip level 0 is ever sampled, since maxLod is 0. */
static VkSampler make_sampler(VkFilter filter) {
    VkSamplerCreateInfo si = {.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                              .magFilter = filter,
                              .minFilter = filter,
                              .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                              .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                              .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                              .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                              .maxLod = 0.0f};
    VkSampler s = VK_NULL_HANDLE;
    if (vkCreateSampler(vkr.dev, &si, NULL, &s) != VK_SUCCESS) return VK_NULL_HANDLE;
    return s;
}

/* Modules, samplers, set layout, pool, set and pipeline layout, in that order. */
static int make_shared(void) {
    /* Both modules are attempted before the test, and whatever was made stays in s_pp, so an early
       return here or below leaves the cleanup to vkr_pp_destroy. */
    s_pp.vs = make_module(k_present_vert_spv, sizeof k_present_vert_spv);
    s_pp.fs = make_module(k_present_frag_spv, sizeof k_present_frag_spv);
    if (!s_pp.vs || !s_pp.fs) return 0;
    s_pp.nearest = make_sampler(VK_FILTER_NEAREST);
    s_pp.linear = make_sampler(VK_FILTER_LINEAR);
    if (!s_pp.nearest || !s_pp.linear) return 0;
    /* Must agree with the descriptor write in vkr_pp_draw, which leaves dstBinding at zero and
       uses the same descriptor type. */
    VkDescriptorSetLayoutBinding b = {.binding = 0,
                                      .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                      .descriptorCount = 1,
                                      .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT};
    VkDescriptorSetLayoutCreateInfo li = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = 1,
        .pBindings = &b};
    if (vkCreateDescriptorSetLayout(vkr.dev, &li, NULL, &s_pp.dsl) != VK_SUCCESS) return 0;
    VkDescriptorPoolSize ps = {.type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               .descriptorCount = 1};
    /* Room for exactly one set. Without the free-descriptor-set flag the set cannot be returned
       singly; it goes when the pool is destroyed. */
    VkDescriptorPoolCreateInfo pi = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                     .maxSets = 1,
                                     .poolSizeCount = 1,
                                     .pPoolSizes = &ps};
    if (vkCreateDescriptorPool(vkr.dev, &pi, NULL, &s_pp.pool) != VK_SUCCESS) return 0;
    VkDescriptorSetAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                      .descriptorPool = s_pp.pool,
                                      .descriptorSetCount = 1,
                                      .pSetLayouts = &s_pp.dsl};
    if (vkAllocateDescriptorSets(vkr.dev, &ai, &s_pp.set) != VK_SUCCESS) return 0;
    /* 16 bytes are the four floats of the source rectangle, visible to the fragment stage only.
       The size and stage here must match the vkCmdPushConstants call in the draw. */
    VkPushConstantRange pc = {.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT, .size = 16};
    VkPipelineLayoutCreateInfo pli = {.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                      .setLayoutCount = 1,
                                      .pSetLayouts = &s_pp.dsl,
                                      .pushConstantRangeCount = 1,
                                      .pPushConstantRanges = &pc};
    if (vkCreatePipelineLayout(vkr.dev, &pli, NULL, &s_pp.layout) != VK_SUCCESS) return 0;
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(vkr.phys, &props);
    /* Nothing can fail after the pipeline layout is made, so the limits are filled in whenever
       layout is seen as non-null after a successful return. */
    s_pp.limits = props.limits;
    return 1;
}

/* The render pass for the swapchain's format, then the pipeline. */
static int make_for_swapchain(void) {
    /* Starting from UNDEFINED accepts the image in whatever layout it was last left, at the cost
       of its old contents, which the clear replaces anyway. The final layout is reached by the
       pass itself, so the caller needs no barrier to change it. */
    VkAttachmentDescription at = {.format = vkr.sc_format,
                                  .samples = VK_SAMPLE_COUNT_1_BIT,
                                  .loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR,
                                  .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
                                  .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                  .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
                                  .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED,
                                  .finalLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
    VkAttachmentReference ref = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub = {.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                                .colorAttachmentCount = 1,
                                .pColorAttachments = &ref};
    /* In: the image acquired (the submission waits for it at colour output). Out: the overlays,
     * the screenshot copy and the fallback's transfers come after the pass's writes. */
    VkSubpassDependency deps[2] = {
        {.srcSubpass = VK_SUBPASS_EXTERNAL,
         .dstSubpass = 0,
         .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         .dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         .srcAccessMask = 0,
         .dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
        {.srcSubpass = 0,
         .dstSubpass = VK_SUBPASS_EXTERNAL,
         .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
         .dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT,
         .srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
         .dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT}};
    VkRenderPassCreateInfo rpi = {.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                  .attachmentCount = 1,
                                  .pAttachments = &at,
                                  .subpassCount = 1,
                                  .pSubpasses = &sub,
                                  .dependencyCount = 2,
                                  .pDependencies = deps};
    /* Made before the pipeline, which is compiled against it. If the pipeline then fails, rp stays
       set and is destroyed by vkr_pp_release_swapchain. */
    if (vkCreateRenderPass(vkr.dev, &rpi, NULL, &s_pp.rp) != VK_SUCCESS) return 0;
    VkPipelineShaderStageCreateInfo stages[2] = {
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_VERTEX_BIT,
         .module = s_pp.vs,
         .pName = "main"},
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
         .module = s_pp.fs,
         .pName = "main"}};
    /* Left empty because no vertex buffer is bound: the vertex shader has to produce the three
       corners by itself. */
    VkPipelineVertexInputStateCreateInfo vi = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo ia = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    /* Only the counts are given. The rectangles are dynamic state, so a moved or resized picture
       needs no new pipeline, but each draw must set both before drawing. */
    VkPipelineViewportStateCreateInfo vp = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    /* With culling off the winding of the triangle does not matter, so frontFace has no effect on
       what is drawn. */
    VkPipelineRasterizationStateCreateInfo rs = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = VK_CULL_MODE_NONE,
        .frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE,
        .lineWidth = 1.0f};
    VkPipelineMultisampleStateCreateInfo ms = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    /* Blending stays off through the zeroed fields, so the picture replaces the black beneath it,
       alpha included. */
    VkPipelineColorBlendAttachmentState cba = {
        .colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                          VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT};
    VkPipelineColorBlendStateCreateInfo cb = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &cba};
    const VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = 2,
        .pDynamicStates = dyn};
    VkGraphicsPipelineCreateInfo gi = {.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                       .stageCount = 2,
                                       .pStages = stages,
                                       .pVertexInputState = &vi,
                                       .pInputAssemblyState = &ia,
                                       .pViewportState = &vp,
                                       .pRasterizationState = &rs,
                                       .pMultisampleState = &ms,
                                       .pColorBlendState = &cb,
                                       .pDynamicState = &ds,
                                       .layout = s_pp.layout,
                                       .renderPass = s_pp.rp,
                                       .subpass = 0};
    return vkCreateGraphicsPipelines(vkr.dev, VK_NULL_HANDLE, 1, &gi, NULL, &s_pp.pipe) ==
           VK_SUCCESS;
}

/* Setting the flag makes later draws return at their first test, so the line is not printed on
   every present and half-made objects are not built over. A new swapchain does not clear it. */
static int unavailable(void) {
    s_pp.failed = 1;
    printf("zandrel: vulkan: present pass unavailable, using blit\n");
    return 0;
}

/* The view and framebuffer of swapchain image `index`, made on its first use. */
static int framebuffer_for(uint32_t index) {
    /* The framebuffer is the last object made for an image, so having it means the view exists
       too. */
    if (s_pp.fbs[index]) return 1;
    VkImageViewCreateInfo vi = {.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                .image = vkr.sc_images[index],
                                .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                .format = vkr.sc_format,
                                .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    /* A view left from an attempt whose framebuffer failed is used again rather than made twice. */
    if (!s_pp.views[index] &&
        vkCreateImageView(vkr.dev, &vi, NULL, &s_pp.views[index]) != VK_SUCCESS) {
        s_pp.views[index] = VK_NULL_HANDLE;
        return 0;
    }
    /* The size is the swapchain's own extent, which the render area in the draw also uses. A
       resize is therefore safe only because the rebuild drops these framebuffers first. */
    VkFramebufferCreateInfo fi = {.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                  .renderPass = s_pp.rp,
                                  .attachmentCount = 1,
                                  .pAttachments = &s_pp.views[index],
                                  .width = vkr.sc_extent.width,
                                  .height = vkr.sc_extent.height,
                                  .layers = 1};
    /* A failure here declines this one draw without setting failed, so the next present of the
       same image tries again. */
    if (vkCreateFramebuffer(vkr.dev, &fi, NULL, &s_pp.fbs[index]) != VK_SUCCESS) {
        s_pp.fbs[index] = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

/* The viewport must lie within the device's bounds; a rectangle past them is blitted. */
static int viewport_fits(const int32_t* dst) {
    /* dst holds left, top, right and bottom edges, not a size. For {-100, 0, 2020, 1080} the
       tested size is 2120 by 1080, and the edges -100 and 2020 must lie within the bounds range. */
    const float lo = s_pp.limits.viewportBoundsRange[0], hi = s_pp.limits.viewportBoundsRange[1];
    const int32_t w = dst[2] - dst[0], h = dst[3] - dst[1];
    /* The sign tests come first so that the casts to unsigned see positive values; an empty or
       inverted rectangle is declined. */
    return w > 0 && h > 0 && (uint32_t)w <= s_pp.limits.maxViewportDimensions[0] &&
           (uint32_t)h <= s_pp.limits.maxViewportDimensions[1] && (float)dst[0] >= lo &&
           (float)dst[1] >= lo && (float)dst[2] <= hi && (float)dst[3] <= hi;
}

/* cb must be recording and outside a render pass, and src must be in SHADER_READ_ONLY_OPTIMAL by
   the time the pass runs. src_rect is in fractions of the whole image: a 640 wide picture in a
   2048 wide image ends at 0.3125. */
int vkr_pp_draw(VkCommandBuffer cb, uint32_t index, VkImageView src, int linear, const int32_t* dst,
                const float* src_rect) {
    if (s_pp.failed) return 0;
    if (!s_pp.layout && !make_shared()) return unavailable();
    if (!s_pp.pipe && !make_for_swapchain()) return unavailable();
    /* The framebuffer comes last, so none is made for a draw refused on other grounds, nor for
       images created without colour attachment usage. Nothing has been recorded yet, which leaves
       cb fit for the caller's fallback. */
    if (index >= VKR_MAX_SC_IMAGES || index >= vkr.sc_count || !vkr.sc_attachable ||
        !viewport_fits(dst) || !framebuffer_for(index)) {
        ++s_pp.declined;
        return 0;
    }
    VkDescriptorImageInfo ii = {.sampler = linear ? s_pp.linear : s_pp.nearest,
                                .imageView = src,
                                .imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                              .dstSet = s_pp.set,
                              .descriptorCount = 1,
                              .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                              .pImageInfo = &ii};
    /* The set is written before it is bound below; changing it after the bind would invalidate the
       command buffer. */
    vkUpdateDescriptorSets(vkr.dev, 1, &w, 0, NULL);
    const VkClearValue black = {.color = {.float32 = {0.0f, 0.0f, 0.0f, 1.0f}}};
    VkRenderPassBeginInfo bi = {.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                .renderPass = s_pp.rp,
                                .framebuffer = s_pp.fbs[index],
                                .renderArea = {{0, 0}, vkr.sc_extent},
                                .clearValueCount = 1,
                                .pClearValues = &black};
    vkCmdBeginRenderPass(cb, &bi, VK_SUBPASS_CONTENTS_INLINE);
    /* The viewport is the whole destination (it may reach past the image); the scissor is its
     * part inside the image, which Vulkan requires. */
    const int32_t ew = (int32_t)vkr.sc_extent.width, eh = (int32_t)vkr.sc_extent.height;
    /* On an image 1920 wide, edges -100 and 2020 give a scissor from 0 to 1920 while the viewport
       keeps its width of 2120. Clamping the viewport as well would squeeze the picture instead of
       cropping it. */
    const int32_t sx0 = dst[0] < 0 ? 0 : dst[0], sy0 = dst[1] < 0 ? 0 : dst[1];
    const int32_t sx1 = dst[2] > ew ? ew : dst[2], sy1 = dst[3] > eh ? eh : dst[3];
    /* A rectangle wholly outside the image, such as left 2000 on a width of 1920, leaves no
       scissor area and skips the draw. The pass still begins and ends, so the image is cleared,
       changes layout and counts as drawn. */
    if (sx1 > sx0 && sy1 > sy0) {
        VkViewport v = {
            (float)dst[0], (float)dst[1], (float)(dst[2] - dst[0]), (float)(dst[3] - dst[1]),
            0.0f,          1.0f};
        VkRect2D sc = {{sx0, sy0}, {(uint32_t)(sx1 - sx0), (uint32_t)(sy1 - sy0)}};
        vkCmdSetViewport(cb, 0, 1, &v);
        vkCmdSetScissor(cb, 0, 1, &sc);
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp.pipe);
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp.layout, 0, 1, &s_pp.set,
                                0, NULL);
        /* Must pass exactly the range declared in the pipeline layout; src_rect therefore has to
           point at four floats. */
        vkCmdPushConstants(cb, s_pp.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, src_rect);
        vkCmdDraw(cb, 3, 1, 0, 0);
    }
    vkCmdEndRenderPass(cb);
    ++s_pp.drawn;
    return 1;
}

/* Called with the old swapchain still alive, because the views refer to its images. The GPU must
   have finished with these objects. Calling it twice, or before anything was made, does nothing,
   since each handle is tested and then nulled. */
void vkr_pp_release_swapchain(void) {
    if (!vkr.dev) return;
    for (int i = 0; i < VKR_MAX_SC_IMAGES; ++i) {
        /* The framebuffer goes before the view it was built on. The loop runs over every slot
           rather than sc_count, so it does not depend on how many images the swapchain had. */
        if (s_pp.fbs[i]) vkDestroyFramebuffer(vkr.dev, s_pp.fbs[i], NULL);
        if (s_pp.views[i]) vkDestroyImageView(vkr.dev, s_pp.views[i], NULL);
        s_pp.fbs[i] = VK_NULL_HANDLE;
        s_pp.views[i] = VK_NULL_HANDLE;
    }
    if (s_pp.pipe) vkDestroyPipeline(vkr.dev, s_pp.pipe, NULL);
    if (s_pp.rp) vkDestroyRenderPass(vkr.dev, s_pp.rp, NULL);
    s_pp.pipe = VK_NULL_HANDLE;
    s_pp.rp = VK_NULL_HANDLE;
}

void vkr_pp_destroy(void) {
    vkr_pp_release_swapchain();
    if (vkr.dev) {
        /* Destroying the pool frees the descriptor set with it, so the set has no call of its own. */
        if (s_pp.pool) vkDestroyDescriptorPool(vkr.dev, s_pp.pool, NULL);
        if (s_pp.layout) vkDestroyPipelineLayout(vkr.dev, s_pp.layout, NULL);
        if (s_pp.dsl) vkDestroyDescriptorSetLayout(vkr.dev, s_pp.dsl, NULL);
        if (s_pp.vs) vkDestroyShaderModule(vkr.dev, s_pp.vs, NULL);
        if (s_pp.fs) vkDestroyShaderModule(vkr.dev, s_pp.fs, NULL);
        if (s_pp.nearest) vkDestroySampler(vkr.dev, s_pp.nearest, NULL);
        if (s_pp.linear) vkDestroySampler(vkr.dev, s_pp.linear, NULL);
    }
    /* Also clears failed and the counters, so a renderer started again tries the pass afresh.
       Without a device the handles are simply forgotten. */
    memset(&s_pp, 0, sizeof s_pp);
}

/* A nonzero value sends later draws to the caller's blit without destroying anything already made;
   zero lets them try the pass again. */
void vkr_pp_set_failed(int failed) { s_pp.failed = failed != 0; }

/* Either pointer may be null when that count is not wanted. */
void vkr_pp_counts(uint64_t* drawn, uint64_t* declined) {
    if (drawn) *drawn = s_pp.drawn;
    if (declined) *declined = s_pp.declined;
}
