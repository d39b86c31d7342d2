/* The graphics pipelines of the VRAM render pass, one per (kind, program variant, blend type,
 * mask mode, colour writes off), made on first request and kept to shutdown. The stencil plane
 * holds the mask bit: the mask mode picks its test and update, the blend type the PS1
 * semi-transparency equation; the variant picks the fragment program's paths (vk_internal.h). */
#include <stdio.h>

#include "vk_internal.h"

typedef struct StencilRule {
    VkCompareOp compare;
    VkStencilOp pass;
} StencilRule;

/* Mask mode 0 stamps the reference, 1 draws only where the bit equals it, 2 draws there and
 * flips the bit; VK_MASK_OWN stamps the reference each fragment exports. */
static const StencilRule k_stencil[4] = {{VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_REPLACE},
                                         {VK_COMPARE_OP_EQUAL, VK_STENCIL_OP_KEEP},
                                         {VK_COMPARE_OP_EQUAL, VK_STENCIL_OP_INVERT},
                                         {VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_REPLACE}};

typedef struct BlendRule {
    VkBool32 on;
    VkBlendFactor src, dst;
    VkBlendOp op;
    float k; /* all four blend constants */
} BlendRule;

/* Types 1..4 are the PS1 modes (B + F) / 2, B + F, B - F, B + F / 4. */
static const BlendRule k_blend[5] = {
    {VK_FALSE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 1.0f},
    {VK_TRUE, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_OP_ADD,
     0.5f},
    {VK_TRUE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 1.0f},
    {VK_TRUE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_REVERSE_SUBTRACT, 1.0f},
    {VK_TRUE, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 0.25f}};

static const VkVertexInputAttributeDescription k_geo_attrs[4] = {
    {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
    {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8},
    {2, 0, VK_FORMAT_R32G32B32A32_SINT, 24},
    {3, 0, VK_FORMAT_R32_SINT, 40}};

static const VkVertexInputAttributeDescription k_tex_attrs[9] = {
    {0, 0, VK_FORMAT_R32G32_SFLOAT, 0},        {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
    {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}, {3, 0, VK_FORMAT_R32G32_SFLOAT, 32},
    {4, 0, VK_FORMAT_R32G32_SFLOAT, 40},       {5, 0, VK_FORMAT_R32_SFLOAT, 48},
    {6, 0, VK_FORMAT_R32_SFLOAT, 52},          {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56},
    {8, 0, VK_FORMAT_R32_SFLOAT, 72}};

int vk_pipeline_variants(int kind) {
    switch (kind) {
    case VK_KIND_GEO: return 4;
    case VK_KIND_TEX: return VK_PIPE_VARIANTS;
    case VK_KIND_BLIT: return 1;
    default: return 0;
    }
}

static int slot_of(int kind, int variant, int blend, int mask_mode, int color_write_off) {
    return (((kind * VK_PIPE_VARIANTS + variant) * 5 + blend) * 4 + mask_mode) * 2 +
           color_write_off;
}

/* The fragment stage's specialisation constants: 0 the blend type in both draw programs, to hand
 * the blender a colour it can combine in whole 5-bit levels; then the geometry program's walks of
 * whole Gouraud triangles and lines (1, a mask of VK_GEO_WALK_TRI and VK_GEO_WALK_LINE), or the
 * textured program's depth, filter and window (1 to 3). */
typedef struct SpecValues {
    int32_t v[4];
    VkSpecializationMapEntry entries[4];
    VkSpecializationInfo info;
} SpecValues;

static const VkSpecializationInfo* spec_of(SpecValues* s, int kind, int variant, int blend) {
    const int tex = kind == VK_KIND_TEX;
    s->v[0] = blend;
    s->v[1] = variant & 3;
    s->v[2] = (variant >> 2) & 1;
    s->v[3] = (variant >> 3) & 1;
    for (uint32_t i = 0; i < 4; ++i)
        s->entries[i] =
            (VkSpecializationMapEntry){i, i * (uint32_t)sizeof(int32_t), sizeof(int32_t)};
    s->info = (VkSpecializationInfo){tex ? 4u : 2u, s->entries, sizeof s->v, s->v};
    return &s->info;
}

static VkPipeline make_pipeline(int kind, int variant, int blend, int mask_mode,
                                int color_write_off) {
    const int geo = kind == VK_KIND_GEO;
    SpecValues spec;
    const VkPipelineShaderStageCreateInfo stages[2] = {
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_VERTEX_BIT,
         .module = vk_pipelines_module(kind, 0),
         .pName = "main"},
        {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
         .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
         .module = mask_mode == VK_MASK_OWN ? vk_pipelines_tex_export_module()
                                            : vk_pipelines_module(kind, 1),
         .pName = "main",
         .pSpecializationInfo =
             kind == VK_KIND_BLIT ? NULL : spec_of(&spec, kind, variant, blend)}};
    if (!stages[0].module || !stages[1].module) return VK_NULL_HANDLE;
    VkVertexInputBindingDescription binding = {
        0, geo ? (uint32_t)sizeof(VkGeoVertex) : (uint32_t)sizeof(VkTexVertex),
        VK_VERTEX_INPUT_RATE_VERTEX};
    VkPipelineVertexInputStateCreateInfo vi = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    if (kind != VK_KIND_BLIT) {
        vi.vertexBindingDescriptionCount = 1;
        vi.pVertexBindingDescriptions = &binding;
        vi.vertexAttributeDescriptionCount = geo ? 4 : 9;
        vi.pVertexAttributeDescriptions = geo ? k_geo_attrs : k_tex_attrs;
    }
    const VkPipelineInputAssemblyStateCreateInfo ia = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    const VkPipelineViewportStateCreateInfo vp = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    const VkPipelineRasterizationStateCreateInfo rs = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = VK_CULL_MODE_NONE,
        .frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE,
        .lineWidth = 1.0f};
    const VkPipelineMultisampleStateCreateInfo ms = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    const VkStencilOpState st = {.failOp = VK_STENCIL_OP_KEEP,
                                 .passOp = k_stencil[mask_mode].pass,
                                 .depthFailOp = VK_STENCIL_OP_KEEP,
                                 .compareOp = k_stencil[mask_mode].compare,
                                 .compareMask = 1,
                                 .writeMask = 1,
                                 .reference = 0};
    const VkPipelineDepthStencilStateCreateInfo dss = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .depthTestEnable = VK_FALSE,
        .depthWriteEnable = VK_FALSE,
        .depthCompareOp = VK_COMPARE_OP_ALWAYS,
        .stencilTestEnable = VK_TRUE,
        .front = st,
        .back = st};
    const BlendRule* b = &k_blend[blend];
    /* The written alpha is the drawn mask bit whatever the colour equation. */
    const VkPipelineColorBlendAttachmentState cba = {
        .blendEnable = b->on,
        .srcColorBlendFactor = b->src,
        .dstColorBlendFactor = b->dst,
        .colorBlendOp = b->op,
        .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
        .dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO,
        .alphaBlendOp = VK_BLEND_OP_ADD,
        .colorWriteMask =
            color_write_off
                ? 0u
                : (VkColorComponentFlags)(VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                          VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT)};
    const VkPipelineColorBlendStateCreateInfo cb = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &cba,
        .blendConstants = {b->k, b->k, b->k, b->k}};
    const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                   VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    const VkPipelineDynamicStateCreateInfo ds = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = 3,
        .pDynamicStates = dyn};
    const VkPipelineLayout layouts[4] = {s_pl_geo, s_pl_tex, s_pl_blit, s_pl_geo};
    const VkGraphicsPipelineCreateInfo gi = {
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .stageCount = 2,
        .pStages = stages,
        .pVertexInputState = &vi,
        .pInputAssemblyState = &ia,
        .pViewportState = &vp,
        .pRasterizationState = &rs,
        .pMultisampleState = &ms,
        .pDepthStencilState = &dss,
        .pColorBlendState = &cb,
        .pDynamicState = &ds,
        .layout = layouts[kind],
        .renderPass = s_rpass,
        .subpass = 0};
    VkPipeline p = VK_NULL_HANDLE;
    if (vk_api.CreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &gi, NULL, &p) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return p;
}

VkPipeline get_pipeline(int kind, int variant, int blend, int mask_mode, int color_write_off) {
    const int own_ok = kind == VK_KIND_TEX && vk_stencil_export_offered();
    if (variant < 0 || variant >= vk_pipeline_variants(kind) || blend < 0 || blend > 4 ||
        mask_mode < 0 || mask_mode > (own_ok ? VK_MASK_OWN : 2) ||
        (color_write_off != 0 && color_write_off != 1)) {
        printf("zandrel: vulkan: %s\n", "graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    const int slot = slot_of(kind, variant, blend, mask_mode, color_write_off);
    if (s_pipe_cache[slot]) return s_pipe_cache[slot];
    VkPipeline p = s_dev && s_rpass
                       ? make_pipeline(kind, variant, blend, mask_mode, color_write_off)
                       : VK_NULL_HANDLE;
    if (!p) {
        printf("zandrel: vulkan: %s\n", "graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    s_pipe_cache[slot] = p;
    return p;
}
