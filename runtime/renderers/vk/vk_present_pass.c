/* The present pass: a render pass on the swapchain image that clears it to opaque black (unless
 * the picture covers it all) and draws the destination rectangle as two triangles sampling a
 * source rectangle of a picture image, leaving the image in TRANSFER_DST_OPTIMAL for the
 * overlays. Made on its first use; its render passes, pipelines, views and framebuffers belong to
 * one swapchain and go when that one does. */
#include <stdio.h>

#include "vk_internal.h"

/* Records the draw that puts one picture on one swapchain image, making Vulkan objects only when a
   present first needs them. pp_draw is the way in: it builds the shared objects, the render
   passes, the pipeline variant and the image's framebuffer in that order, each step relying on
   handles left in the statics by the earlier ones. A null handle means "not made yet", so
   releasing and nulling is enough to have it rebuilt. pp_release_swapchain drops what depends on
   the swapchain's format, images and size; pp_destroy drops the rest too and lifts the failure
   latch. */
static const uint32_t spv_present_vert[] =
#include "vk_present_vert.spv.inc"
    ;
static const uint32_t spv_present_frag[] =
#include "vk_present_frag.spv.inc"
    ;

/* The fragment stage's push block: the source rectangle. Images hold each 5-bit level c as the
 * byte c << 3, which the VRAM picture shows as it is (the software display's c << 3); the software
 * road shows wide surfaces as c << 3 | c >> 2, which a pipeline variant of its own does. */
typedef struct PresentPush {
    /* Copied from pp_draw's src_rect in the same order. The member's layout is shared with the
       shaders, so a change here needs the same change there; the pipeline layout takes its range
       size from this struct, 16 bytes for four floats. */
    float rect[4];
} PresentPush;

static int s_pp_failed; /* making the shared objects failed: every present blits until shutdown */
static VkShaderModule s_pp_vs, s_pp_fs;
static VkSampler s_pp_near, s_pp_lin;
static VkDescriptorSetLayout s_pp_dsl;
static VkDescriptorPool s_pp_pool;
/* One set per frame slot: the slot's fence is waited for before its set is rewritten. */
static VkDescriptorSet s_pp_ds[VK_FRAMES];
static VkPipelineLayout s_pp_pl;
/* Filled once by make_shared and read by viewport_fits at each draw, which saves a device query
   per present. */
static VkPhysicalDeviceLimits s_pp_limits;
/* Per swapchain. Pipelines by variant: bit 0 linear filtering, bit 1 a wide surface's levels.
 * s_pp_rp clears the image first; s_pp_rp_whole, for a picture covering the whole image, leaves
 * it undefined (every pixel is drawn). The two are compatible: one set of pipelines and
 * framebuffers serves both. */
static VkRenderPass s_pp_rp, s_pp_rp_whole;
/* Indexed by the variant number pp_draw computes, 0 to 3; an entry stays null until a present
   needs that combination. */
static VkPipeline s_pp_pipe[4];
/* Views and framebuffers run in parallel by swapchain image index. After framebuffer_for returns,
   an index has both or neither. */
static VkImageView s_pp_views[VK_MAX_SC_IMAGES];
static VkFramebuffer s_pp_fbs[VK_MAX_SC_IMAGES];

/* The size is in bytes, as codeSize wants, although the code is an array of 32-bit words; callers
   pass sizeof the array, not its element count. */
static VkShaderModule make_module(const uint32_t* code, size_t size) {
    VkShaderModuleCreateInfo mi = {
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, .codeSize = size, .pCode = code};
    VkShaderModule m = VK_NULL_HANDLE;
    if (vk_api.CreateShaderModule(s_dev, &mi, NULL, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

static VkSampler make_sampler(VkFilter filter) {
    /* Clamping makes linear filtering at the picture image's border repeat the edge texel instead
       of mixing in the opposite side. A maxLod of 0 keeps sampling on the view's base level. */
    VkSamplerCreateInfo si = {.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                              .magFilter = filter,
                              .minFilter = filter,
                              .mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST,
                              .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                              .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                              .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                              .maxLod = 0.0f};
    VkSampler s = VK_NULL_HANDLE;
    if (vk_api.CreateSampler(s_dev, &si, NULL, &s) != VK_SUCCESS) return VK_NULL_HANDLE;
    return s;
}

/* Modules, samplers, set layout, pool, set and pipeline layout, in that order. */
static int make_shared(void) {
    /* A failure returns at once and leaves the objects made so far in their statics. Nothing is
       undone here: the caller latches the failure, so this is not run again over live handles, and
       pp_destroy frees whichever of them exist. */
    s_pp_vs = make_module(spv_present_vert, sizeof spv_present_vert);
    s_pp_fs = make_module(spv_present_frag, sizeof spv_present_frag);
    if (!s_pp_vs || !s_pp_fs) return 0;
    s_pp_near = make_sampler(VK_FILTER_NEAREST);
    s_pp_lin = make_sampler(VK_FILTER_LINEAR);
    if (!s_pp_near || !s_pp_lin) return 0;
    VkDescriptorSetLayoutBinding b = {.binding = 0,
                                      .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                      .descriptorCount = 1,
                                      .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT};
    VkDescriptorSetLayoutCreateInfo li = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = 1,
        .pBindings = &b};
    if (vk_api.CreateDescriptorSetLayout(s_dev, &li, NULL, &s_pp_dsl) != VK_SUCCESS) return 0;
    /* The pool holds exactly one combined image sampler for each frame slot. It is made without
       the flag for freeing single sets, so the sets live until the pool is destroyed. */
    VkDescriptorPoolSize ps = {.type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               .descriptorCount = VK_FRAMES};
    VkDescriptorPoolCreateInfo pi = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                     .maxSets = VK_FRAMES,
                                     .poolSizeCount = 1,
                                     .pPoolSizes = &ps};
    if (vk_api.CreateDescriptorPool(s_dev, &pi, NULL, &s_pp_pool) != VK_SUCCESS) return 0;
    /* Allocation reads one layout per set, so this list must have as many entries as VK_FRAMES; an
       element left out of the initialiser would be a null layout. */
    const VkDescriptorSetLayout layouts[VK_FRAMES] = {s_pp_dsl, s_pp_dsl};
    VkDescriptorSetAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                      .descriptorPool = s_pp_pool,
                                      .descriptorSetCount = VK_FRAMES,
                                      .pSetLayouts = layouts};
    if (vk_api.AllocateDescriptorSets(s_dev, &ai, s_pp_ds) != VK_SUCCESS) return 0;
    /* The range names both stages, and Vulkan requires a push to name every stage of the range it
       touches. The stage flags here and in pp_draw's CmdPushConstants therefore have to change
       together. */
    VkPushConstantRange pc = {
        .stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
        .size = (uint32_t)sizeof(PresentPush)};
    VkPipelineLayoutCreateInfo pli = {.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                      .setLayoutCount = 1,
                                      .pSetLayouts = &s_pp_dsl,
                                      .pushConstantRangeCount = 1,
                                      .pPushConstantRanges = &pc};
    /* The pipeline layout is the last object that can fail, and pp_draw takes a non-null s_pp_pl
       as proof that the whole shared set exists. A new fallible step belongs before this one, or a
       partial set would pass for a complete one. */
    if (vk_api.CreatePipelineLayout(s_dev, &pli, NULL, &s_pp_pl) != VK_SUCCESS) return 0;
    VkPhysicalDeviceProperties props;
    vk_api.GetPhysicalDeviceProperties(s_phys, &props);
    s_pp_limits = props.limits;
    return 1;
}

/* A render pass for the swapchain's format, clearing the image first or not. */
static int make_render_pass(VkAttachmentLoadOp load, VkRenderPass* out) {
    /* An initial layout of UNDEFINED lets the image arrive in whatever layout the previous present
       left it, at the price of its old contents. That suits both load operations, as the image is
       either cleared or drawn over entirely. */
    VkAttachmentDescription at = {.format = s_sc_format,
                                  .samples = VK_SAMPLE_COUNT_1_BIT,
                                  .loadOp = load,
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
    return vk_api.CreateRenderPass(s_dev, &rpi, NULL, out) == VK_SUCCESS;
}

static int make_render_passes(void) {
    /* The clearing pass is made first because pp_draw tests only s_pp_rp_whole to learn whether
       both exist. */
    return make_render_pass(VK_ATTACHMENT_LOAD_OP_CLEAR, &s_pp_rp) &&
           make_render_pass(VK_ATTACHMENT_LOAD_OP_DONT_CARE, &s_pp_rp_whole);
}

/* The pipeline of a variant (see s_pp_pipe) in the render pass. */
static VkPipeline make_pipeline(int variant) {
    /* The variant's two bits become specialization constants 0 and 1 of the fragment shader.
       Variant 3, a wide surface with linear filtering, gives {1, 1}; variant 2 gives {0, 1}. Needs
       the shader modules, the pipeline layout and s_pp_rp to exist already. */
    const int32_t spec_values[2] = {variant & 1, (variant >> 1) & 1};
    const VkSpecializationMapEntry entries[2] = {{0, 0, sizeof(int32_t)},
                                                 {1, sizeof(int32_t), sizeof(int32_t)}};
    const VkSpecializationInfo spec = {2, entries, sizeof spec_values, spec_values};
    VkPipelineShaderStageCreateInfo stages[2] = {
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_VERTEX_BIT,
         .module = s_pp_vs,
         .pName = "main"},
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
         .module = s_pp_fs,
         .pName = "main",
         .pSpecializationInfo = &spec}};
    /* No vertex bindings or attributes: the draw uses no vertex buffer, so the vertex shader has
       to produce the six corners without any input attributes. */
    VkPipelineVertexInputStateCreateInfo vi = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo ia = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    /* Only the counts are given, since viewport and scissor are dynamic state. Both must be set in
       the command buffer before the draw, and the pipeline itself does not depend on the window's
       size. */
    VkPipelineViewportStateCreateInfo vp = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    VkPipelineRasterizationStateCreateInfo rs = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = VK_CULL_MODE_NONE,
        .frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE,
        .lineWidth = 1.0f};
    VkPipelineMultisampleStateCreateInfo ms = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    /* Blending stays disabled by the zeroed fields, so the shader's colour replaces what is there,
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
                                       .layout = s_pp_pl,
                                       .renderPass = s_pp_rp,
                                       .subpass = 0};
    VkPipeline p = VK_NULL_HANDLE;
    if (vk_api.CreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &gi, NULL, &p) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return p;
}

static int unavailable(void) {
    /* Latches failures of the render passes and pipelines as well as of the shared objects.
       pp_draw then returns 0 at its first test, so the message is printed once and creation is not
       retried at each present; only pp_destroy clears the latch, a new swapchain does not. */
    s_pp_failed = 1;
    printf("zandrel: vulkan: present pass unavailable, using blit\n");
    return 0;
}

/* The view and framebuffer of swapchain image `index`, made on its first use. */
static int framebuffer_for(uint32_t index) {
    /* The caller has checked the index against both the array size and the swapchain's image
       count. Failures below return 0 without latching, so the next present of this image tries
       again. */
    if (s_pp_fbs[index]) return 1;
    VkImageViewCreateInfo vi = {.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                .image = s_sc_images[index],
                                .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                .format = s_sc_format,
                                .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    if (!s_pp_views[index] &&
        vk_api.CreateImageView(s_dev, &vi, NULL, &s_pp_views[index]) != VK_SUCCESS) {
        /* The handle is put back to null so that a failed creation is neither taken for a view
           later nor passed to a destroy call. */
        s_pp_views[index] = VK_NULL_HANDLE;
        return 0;
    }
    VkFramebufferCreateInfo fi = {.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                  .renderPass = s_pp_rp,
                                  .attachmentCount = 1,
                                  .pAttachments = &s_pp_views[index],
                                  .width = s_sc_extent.width,
                                  .height = s_sc_extent.height,
                                  .layers = 1};
    if (vk_api.CreateFramebuffer(s_dev, &fi, NULL, &s_pp_fbs[index]) != VK_SUCCESS) {
        s_pp_fbs[index] = VK_NULL_HANDLE;
        /* The view goes with the failed framebuffer, which keeps the pair either complete or
           absent and lets the next attempt start from nothing. */
        vk_api.DestroyImageView(s_dev, s_pp_views[index], NULL);
        s_pp_views[index] = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

static int32_t is_wide_surface(VkImageView src) {
    /* Compares against the live views of the wide slots. Empty slots are skipped, so a null src
       matches none of them; pp_draw relies on this, as it asks before it has checked src. */
    for (int i = 0; i < VK_WIDE_SLOTS; ++i)
        if (s_wide[i].view && src == s_wide[i].view) return 1;
    return 0;
}

/* The viewport must lie within the device's bounds; a rectangle past them is blitted. */
static int viewport_fits(const int32_t* dst) {
    const float lo = s_pp_limits.viewportBoundsRange[0], hi = s_pp_limits.viewportBoundsRange[1];
    /* dst holds corners, left, top, right, bottom, not a position and size. The sign tests come
       before the casts because a negative width turned unsigned would be huge. With a maximum of
       16384, a picture zoomed to 20000 pixels wide is refused even if little of it would show. */
    const int32_t w = dst[2] - dst[0], h = dst[3] - dst[1];
    return w > 0 && h > 0 && (uint32_t)w <= s_pp_limits.maxViewportDimensions[0] &&
           (uint32_t)h <= s_pp_limits.maxViewportDimensions[1] && (float)dst[0] >= lo &&
           (float)dst[1] >= lo && (float)dst[2] <= hi && (float)dst[3] <= hi;
}

int pp_draw(VkCommandBuffer cb, uint32_t index, uint32_t slot, VkImageView src, int linear,
            const int32_t* dst, const float* src_rect) {
    /* Returns 1 with a complete render pass recorded in cb, or 0 with nothing recorded, so the
       caller can still present another way with the same command buffer. Every test that can fail
       therefore stands before CmdBeginRenderPass. */
    if (s_pp_failed) return 0;
    if (!s_pp_pl && !make_shared()) return unavailable();
    if (!s_pp_rp_whole && !make_render_passes()) return unavailable();
    /* Bit 0 is filtering and bit 1 the wide levels: a wide surface drawn with nearest filtering is
       0 | 2 = 2. */
    const int variant = (linear ? 1 : 0) | (is_wide_surface(src) ? 2 : 0);
    if (!s_pp_pipe[variant] && !(s_pp_pipe[variant] = make_pipeline(variant))) return unavailable();
    /* These refusals concern this one present and do not latch. The index and slot tests also
       guard the array accesses below, and framebuffer_for comes last so that it sees only a
       checked index. */
    if (index >= VK_MAX_SC_IMAGES || index >= s_sc_count || slot >= VK_FRAMES || !src ||
        !viewport_fits(dst) || !framebuffer_for(index))
        return 0;
    /* The picture must be in this layout when the draw executes. No barrier for it is recorded
       here, so the transition is the caller's to record before the call. */
    VkDescriptorImageInfo ii = {.sampler = linear ? s_pp_lin : s_pp_near,
                                .imageView = src,
                                .imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                              .dstSet = s_pp_ds[slot],
                              .descriptorCount = 1,
                              .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                              .pImageInfo = &ii};
    /* The set is rewritten before it is bound: updating a set already bound in a command buffer
       being recorded would invalidate that command buffer. */
    vk_api.UpdateDescriptorSets(s_dev, 1, &w, 0, NULL);
    const int32_t ew = (int32_t)s_sc_extent.width, eh = (int32_t)s_sc_extent.height;
    /* On a 1280x720 image, {-10, -5, 1290, 725} covers everything and skips the clear. A 4:3
       picture at {160, 0, 1120, 720} does not, since 160 > 0, and needs the clear for its side
       bars. */
    const int whole = dst[0] <= 0 && dst[1] <= 0 && dst[2] >= ew && dst[3] >= eh;
    const VkClearValue black = {.color = {.float32 = {0.0f, 0.0f, 0.0f, 1.0f}}};
    /* The render area is the whole image rather than the destination, because the clear reaches
       only the render area. The clear value is ignored by the pass that does not clear. */
    VkRenderPassBeginInfo bi = {.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                                .renderPass = whole ? s_pp_rp_whole : s_pp_rp,
                                .framebuffer = s_pp_fbs[index],
                                .renderArea = {{0, 0}, s_sc_extent},
                                .clearValueCount = 1,
                                .pClearValues = &black};
    vk_api.CmdBeginRenderPass(cb, &bi, VK_SUBPASS_CONTENTS_INLINE);
    /* The viewport is the whole destination (it may reach past the image); the scissor is its
     * part inside the image, which Vulkan requires. */
    const int32_t sx0 = dst[0] < 0 ? 0 : dst[0], sy0 = dst[1] < 0 ? 0 : dst[1];
    const int32_t sx1 = dst[2] > ew ? ew : dst[2], sy1 = dst[3] > eh ? eh : dst[3];
    /* A destination wholly off the image, such as one starting at x = 1300 on a 1280 wide image,
       gives sx0 = 1300 and sx1 = 1280. The draw is skipped, but the pass still runs, leaving the
       image black and in its final layout. The test also keeps the unsigned scissor sizes below
       from wrapping. */
    if (sx1 > sx0 && sy1 > sy0) {
        /* Taking the unclipped rectangle crops the picture instead of squeezing it. With dst from
           -100 to 1380 on a 1280 wide image, the viewport starts at -100 and is 1480 wide while
           the scissor passes 0 to 1280, so the source mapping stays unchanged. */
        VkViewport v = {
            (float)dst[0], (float)dst[1], (float)(dst[2] - dst[0]), (float)(dst[3] - dst[1]),
            0.0f,          1.0f};
        VkRect2D sc = {{sx0, sy0}, {(uint32_t)(sx1 - sx0), (uint32_t)(sy1 - sy0)}};
        vk_api.CmdSetViewport(cb, 0, 1, &v);
        vk_api.CmdSetScissor(cb, 0, 1, &sc);
        vk_api.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp_pipe[variant]);
        vk_api.CmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp_pl, 0, 1,
                                     &s_pp_ds[slot], 0, NULL);
        const PresentPush push = {{src_rect[0], src_rect[1], src_rect[2], src_rect[3]}};
        vk_api.CmdPushConstants(cb, s_pp_pl,
                                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                sizeof push, &push);
        vk_api.CmdDraw(cb, 6, 1, 0, 0);
    }
    vk_api.CmdEndRenderPass(cb);
    return 1;
}

/* Handles are forgotten even without a device, so a later start makes everything anew. */
void pp_release_swapchain(void) {
    /* Nothing here waits for the GPU, so submitted work using these objects must have finished
       before the call. s_dev must still be set as well, otherwise the handles are dropped without
       being destroyed. Calling it twice does no harm, as nulled handles are skipped. */
    for (int i = 0; i < VK_MAX_SC_IMAGES; ++i) {
        if (s_dev && s_pp_fbs[i]) vk_api.DestroyFramebuffer(s_dev, s_pp_fbs[i], NULL);
        if (s_dev && s_pp_views[i]) vk_api.DestroyImageView(s_dev, s_pp_views[i], NULL);
        s_pp_fbs[i] = VK_NULL_HANDLE;
        s_pp_views[i] = VK_NULL_HANDLE;
    }
    for (int i = 0; i < 4; ++i) {
        if (s_dev && s_pp_pipe[i]) vk_api.DestroyPipeline(s_dev, s_pp_pipe[i], NULL);
        s_pp_pipe[i] = VK_NULL_HANDLE;
    }
    if (s_dev && s_pp_rp) vk_api.DestroyRenderPass(s_dev, s_pp_rp, NULL);
    if (s_dev && s_pp_rp_whole) vk_api.DestroyRenderPass(s_dev, s_pp_rp_whole, NULL);
    /* Null render passes make the next pp_draw build new ones from the s_sc_format of that moment;
       pipelines and framebuffers follow as they are needed. */
    s_pp_rp = s_pp_rp_whole = VK_NULL_HANDLE;
}

void pp_destroy(void) {
    /* Shared objects go after those of the swapchain, and the same conditions hold: the GPU has
       finished with them and the device still exists. */
    pp_release_swapchain();
    if (s_dev) {
        /* Destroying the pool frees its descriptor sets, which is why they are only nulled below
           and not freed one by one. */
        if (s_pp_pool) vk_api.DestroyDescriptorPool(s_dev, s_pp_pool, NULL);
        if (s_pp_pl) vk_api.DestroyPipelineLayout(s_dev, s_pp_pl, NULL);
        if (s_pp_dsl) vk_api.DestroyDescriptorSetLayout(s_dev, s_pp_dsl, NULL);
        if (s_pp_vs) vk_api.DestroyShaderModule(s_dev, s_pp_vs, NULL);
        if (s_pp_fs) vk_api.DestroyShaderModule(s_dev, s_pp_fs, NULL);
        if (s_pp_near) vk_api.DestroySampler(s_dev, s_pp_near, NULL);
        if (s_pp_lin) vk_api.DestroySampler(s_dev, s_pp_lin, NULL);
    }
    s_pp_pool = VK_NULL_HANDLE;
    for (int i = 0; i < VK_FRAMES; ++i) s_pp_ds[i] = VK_NULL_HANDLE;
    s_pp_pl = VK_NULL_HANDLE;
    s_pp_dsl = VK_NULL_HANDLE;
    s_pp_vs = s_pp_fs = VK_NULL_HANDLE;
    s_pp_near = s_pp_lin = VK_NULL_HANDLE;
    /* With the latch cleared and s_pp_pl null, the next pp_draw starts again from make_shared,
       even if this run had fallen back to blitting. */
    s_pp_failed = 0;
}
