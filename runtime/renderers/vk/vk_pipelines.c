/* The renderer's pipeline objects: descriptor set layouts, the pool and its sets, pipeline layouts
 * with their push ranges, the six draw shader modules and the pack compute pipeline (made at
 * start-up), the ring of blit sets, and the graphics pipelines made on first request per key. */
#include <stdio.h>

#include "vk_internal.h"

static const uint32_t spv_geo_vert[] =
#include "vk_geo_vert.spv.inc"
    ;
static const uint32_t spv_geo_frag[] =
#include "vk_geo_frag.spv.inc"
    ;
static const uint32_t spv_geo_tex_vert[] =
#include "vk_geo_tex_vert.spv.inc"
    ;
static const uint32_t spv_geo_tex_frag[] =
#include "vk_geo_tex_frag.spv.inc"
    ;
static const uint32_t spv_geo_tex_export_frag[] =
#include "vk_geo_tex_export_frag.spv.inc"
    ;
static const uint32_t spv_blit_vert[] =
#include "vk_blit_vert.spv.inc"
    ;
static const uint32_t spv_blit_frag[] =
#include "vk_blit_frag.spv.inc"
    ;
static const uint32_t spv_pack_comp[] =
#include "vk_pack_comp.spv.inc"
    ;

static VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
static VkDescriptorPool s_dpool;
VkDescriptorSet s_ds_tex, s_ds_pack;
static VkDescriptorSet s_ds_blit_ring[VK_BLIT_SETS];
int s_ds_blit_idx;
VkPipeline s_pipe_cache[VK_PIPE_CACHE];
VkPipeline s_pipe_pack;

static VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v,
    s_mod_blit_f;
/* The textured fragment program that exports its mask bit, made only where the device can. */
static VkShaderModule s_mod_tex_fx;

static int fail(const char* what) {
    printf("zandrel: vulkan: %s\n", what);
    return 0;
}

static VkShaderModule make_module(const uint32_t* code, size_t size) {
    VkShaderModuleCreateInfo mi = {
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, .codeSize = size, .pCode = code};
    VkShaderModule m = VK_NULL_HANDLE;
    if (vk_api.CreateShaderModule(s_dev, &mi, NULL, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

static int make_set_layout(const VkDescriptorSetLayoutBinding* b, uint32_t n,
                           VkDescriptorSetLayout* out) {
    VkDescriptorSetLayoutCreateInfo li = {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = n,
        .pBindings = b};
    return vk_api.CreateDescriptorSetLayout(s_dev, &li, NULL, out) == VK_SUCCESS;
}

static int make_pipeline_layout(const VkDescriptorSetLayout* set, VkShaderStageFlags stages,
                                uint32_t push_size, VkPipelineLayout* out) {
    VkPushConstantRange pc = {.stageFlags = stages, .offset = 0, .size = push_size};
    VkPipelineLayoutCreateInfo pli = {.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                      .setLayoutCount = set ? 1u : 0u,
                                      .pSetLayouts = set,
                                      .pushConstantRangeCount = 1,
                                      .pPushConstantRanges = &pc};
    return vk_api.CreatePipelineLayout(s_dev, &pli, NULL, out) == VK_SUCCESS;
}

static int make_set_layouts(void) {
    const VkDescriptorSetLayoutBinding frag_sampler = {
        .binding = 0,
        .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
        .descriptorCount = 1,
        .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT};
    if (!make_set_layout(&frag_sampler, 1, &s_dsl_tex)) return fail("dsl tex");
    if (!make_set_layout(&frag_sampler, 1, &s_dsl_blit)) return fail("dsl blit");
    const VkDescriptorSetLayoutBinding pack[2] = {
        {.binding = 0,
         .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
         .descriptorCount = 1,
         .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT},
        {.binding = 1,
         .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
         .descriptorCount = 1,
         .stageFlags = VK_SHADER_STAGE_COMPUTE_BIT}};
    if (!make_set_layout(pack, 2, &s_dsl_pack)) return fail("dsl pack");
    return 1;
}

/* The pool, the textured and pack sets, the 64 blit sets and the two fixed sets' writes. */
static int make_sets(void) {
    const VkDescriptorPoolSize sizes[2] = {
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2 + VK_BLIT_SETS},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    VkDescriptorPoolCreateInfo pi = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                     .maxSets = 2 + VK_BLIT_SETS,
                                     .poolSizeCount = 2,
                                     .pPoolSizes = sizes};
    if (vk_api.CreateDescriptorPool(s_dev, &pi, NULL, &s_dpool) != VK_SUCCESS)
        return fail("desc pool");
    const VkDescriptorSetLayout two[2] = {s_dsl_tex, s_dsl_pack};
    VkDescriptorSet got[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkDescriptorSetAllocateInfo ai = {.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                      .descriptorPool = s_dpool,
                                      .descriptorSetCount = 2,
                                      .pSetLayouts = two};
    if (vk_api.AllocateDescriptorSets(s_dev, &ai, got) != VK_SUCCESS) return fail("desc set alloc");
    s_ds_tex = got[0];
    s_ds_pack = got[1];
    VkDescriptorSetLayout blit[VK_BLIT_SETS];
    for (int i = 0; i < VK_BLIT_SETS; ++i) blit[i] = s_dsl_blit;
    ai.descriptorSetCount = VK_BLIT_SETS;
    ai.pSetLayouts = blit;
    if (vk_api.AllocateDescriptorSets(s_dev, &ai, s_ds_blit_ring) != VK_SUCCESS)
        return fail("blit set alloc");
    s_ds_blit_idx = 0;

    const VkDescriptorImageInfo raw_sampled = {s_samp, s_raw_view,
                                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo vram_sampled = {s_samp, s_vram_view,
                                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo raw_storage = {VK_NULL_HANDLE, s_raw_view, VK_IMAGE_LAYOUT_GENERAL};
    const VkWriteDescriptorSet w[3] = {{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                        .dstSet = s_ds_tex,
                                        .dstBinding = 0,
                                        .descriptorCount = 1,
                                        .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                        .pImageInfo = &raw_sampled},
                                       {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                        .dstSet = s_ds_pack,
                                        .dstBinding = 0,
                                        .descriptorCount = 1,
                                        .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                        .pImageInfo = &vram_sampled},
                                       {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                        .dstSet = s_ds_pack,
                                        .dstBinding = 1,
                                        .descriptorCount = 1,
                                        .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                        .pImageInfo = &raw_storage}};
    vk_api.UpdateDescriptorSets(s_dev, 3, w, 0, NULL);
    return 1;
}

static int make_layouts(void) {
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    if (!make_pipeline_layout(NULL, VK_SHADER_STAGE_VERTEX_BIT, sizeof(VkGeoPush), &s_pl_geo))
        return fail("pl geo");
    if (!make_pipeline_layout(&s_dsl_tex, vf, sizeof(VkTexPush), &s_pl_tex)) return fail("pl tex");
    if (!make_pipeline_layout(&s_dsl_blit, vf, sizeof(VkBlitPush), &s_pl_blit))
        return fail("pl blit");
    if (!make_pipeline_layout(&s_dsl_pack, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(VkPackPush),
                              &s_pl_pack))
        return fail("pl pack");
    return 1;
}

static int make_modules_and_pack(void) {
    s_mod_geo_v = make_module(spv_geo_vert, sizeof spv_geo_vert);
    s_mod_geo_f = make_module(spv_geo_frag, sizeof spv_geo_frag);
    s_mod_tex_v = make_module(spv_geo_tex_vert, sizeof spv_geo_tex_vert);
    s_mod_tex_f = make_module(spv_geo_tex_frag, sizeof spv_geo_tex_frag);
    s_mod_blit_v = make_module(spv_blit_vert, sizeof spv_blit_vert);
    s_mod_blit_f = make_module(spv_blit_frag, sizeof spv_blit_frag);
    if (!s_mod_geo_v || !s_mod_geo_f || !s_mod_tex_v || !s_mod_tex_f || !s_mod_blit_v ||
        !s_mod_blit_f)
        return fail("shader module failed");
    if (vk_stencil_export_offered()) {
        s_mod_tex_fx = make_module(spv_geo_tex_export_frag, sizeof spv_geo_tex_export_frag);
        if (!s_mod_tex_fx) return fail("shader module failed");
    }
    VkShaderModule pack = make_module(spv_pack_comp, sizeof spv_pack_comp);
    if (!pack) return fail("pack module failed");
    VkComputePipelineCreateInfo ci = {
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                  .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                  .module = pack,
                  .pName = "main"},
        .layout = s_pl_pack};
    const VkResult r =
        vk_api.CreateComputePipelines(s_dev, VK_NULL_HANDLE, 1, &ci, NULL, &s_pipe_pack);
    vk_api.DestroyShaderModule(s_dev, pack, NULL);
    if (r != VK_SUCCESS) {
        s_pipe_pack = VK_NULL_HANDLE;
        return fail("pack pipeline failed");
    }
    return 1;
}

int vk_pipelines_create(void) {
    return make_set_layouts() && make_sets() && make_layouts() && make_modules_and_pack();
}

/* Handles are forgotten even without a device, so a later start makes everything anew. */
void vk_pipelines_destroy(void) {
    for (int i = 0; i < VK_PIPE_CACHE; ++i) {
        if (s_dev && s_pipe_cache[i]) vk_api.DestroyPipeline(s_dev, s_pipe_cache[i], NULL);
        s_pipe_cache[i] = VK_NULL_HANDLE;
    }
    if (s_dev && s_pipe_pack) vk_api.DestroyPipeline(s_dev, s_pipe_pack, NULL);
    s_pipe_pack = VK_NULL_HANDLE;
    VkShaderModule* mods[7] = {&s_mod_geo_v,  &s_mod_geo_f,  &s_mod_tex_v, &s_mod_tex_f,
                               &s_mod_blit_v, &s_mod_blit_f, &s_mod_tex_fx};
    for (int i = 0; i < 7; ++i) {
        if (s_dev && *mods[i]) vk_api.DestroyShaderModule(s_dev, *mods[i], NULL);
        *mods[i] = VK_NULL_HANDLE;
    }
    VkPipelineLayout* pls[4] = {&s_pl_geo, &s_pl_tex, &s_pl_blit, &s_pl_pack};
    for (int i = 0; i < 4; ++i) {
        if (s_dev && *pls[i]) vk_api.DestroyPipelineLayout(s_dev, *pls[i], NULL);
        *pls[i] = VK_NULL_HANDLE;
    }
    /* The sets go with their pool. */
    if (s_dev && s_dpool) vk_api.DestroyDescriptorPool(s_dev, s_dpool, NULL);
    s_dpool = VK_NULL_HANDLE;
    s_ds_tex = s_ds_pack = VK_NULL_HANDLE;
    for (int i = 0; i < VK_BLIT_SETS; ++i) s_ds_blit_ring[i] = VK_NULL_HANDLE;
    s_ds_blit_idx = 0;
    VkDescriptorSetLayout* dsls[3] = {&s_dsl_tex, &s_dsl_blit, &s_dsl_pack};
    for (int i = 0; i < 3; ++i) {
        if (s_dev && *dsls[i]) vk_api.DestroyDescriptorSetLayout(s_dev, *dsls[i], NULL);
        *dsls[i] = VK_NULL_HANDLE;
    }
}

VkShaderModule vk_pipelines_module(int kind, int fragment) {
    switch (kind) {
    case VK_KIND_GEO: return fragment ? s_mod_geo_f : s_mod_geo_v;
    case VK_KIND_TEX: return fragment ? s_mod_tex_f : s_mod_tex_v;
    case VK_KIND_BLIT: return fragment ? s_mod_blit_f : s_mod_blit_v;
    default: return VK_NULL_HANDLE;
    }
}

VkShaderModule vk_pipelines_tex_export_module(void) { return s_mod_tex_fx; }

VkDescriptorSet vk_blit_set_take(VkImageView view) {
    /* A set a recorded command still uses may not be rewritten: past the ring's end the GPU sync
     * retires that work and starts the ring again. */
    if (s_ds_blit_idx >= VK_BLIT_SETS) vk_gpu_sync_internal();
    if (s_ds_blit_idx >= VK_BLIT_SETS) return VK_NULL_HANDLE;
    VkDescriptorSet set = s_ds_blit_ring[s_ds_blit_idx];
    if (!set) return VK_NULL_HANDLE;
    ++s_ds_blit_idx;
    const VkDescriptorImageInfo ii = {s_samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkWriteDescriptorSet w = {.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                    .dstSet = set,
                                    .dstBinding = 0,
                                    .descriptorCount = 1,
                                    .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                    .pImageInfo = &ii};
    vk_api.UpdateDescriptorSets(s_dev, 1, &w, 0, NULL);
    return set;
}
