/* The Vulkan entry points the renderer uses, fetched by name at run time through SDL's loader
 * (the program does not link the Vulkan library) into one table, vk_api: the instance-level list,
 * then the device-level one, each in the order start-up fetches them and reports the first missing
 * name. Calls are written vk_api.Name(...) for vkName. */
#ifndef VK_API_H
#define VK_API_H

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The program exports its symbols for code loaded at run time; the table stays hidden so that such
 * code neither reaches the renderer's entry points nor binds to them in place of the loader's. */
#pragma GCC visibility push(hidden)

/* Each name is the entry point's without its "vk". */
// The lists below are laid out by hand, one line per group of names.
// clang-format off
#define VK_INSTANCE_FNS(X)                                                                       \
    X(DestroyInstance) X(EnumeratePhysicalDevices) X(GetPhysicalDeviceProperties)                \
    X(GetPhysicalDeviceQueueFamilyProperties) X(GetPhysicalDeviceMemoryProperties)               \
    X(GetPhysicalDeviceFormatProperties) X(GetPhysicalDeviceSurfaceSupportKHR)                   \
    X(GetPhysicalDeviceSurfaceCapabilitiesKHR) X(GetPhysicalDeviceSurfaceFormatsKHR)             \
    X(GetPhysicalDeviceSurfacePresentModesKHR) X(CreateDevice) X(DestroySurfaceKHR)              \
    X(GetDeviceProcAddr) X(EnumerateDeviceExtensionProperties)

#define VK_DEVICE_FNS(X)                                                                         \
    X(DestroyDevice) X(GetDeviceQueue) X(DeviceWaitIdle) X(QueueWaitIdle)                        \
    X(CreateSwapchainKHR) X(DestroySwapchainKHR) X(GetSwapchainImagesKHR)                        \
    X(AcquireNextImageKHR) X(QueuePresentKHR) X(CreateImageView) X(DestroyImageView)             \
    X(CreateImage) X(DestroyImage) X(GetImageMemoryRequirements) X(BindImageMemory)              \
    X(CreateBuffer) X(DestroyBuffer) X(GetBufferMemoryRequirements) X(BindBufferMemory)          \
    X(AllocateMemory) X(FreeMemory) X(MapMemory) X(UnmapMemory)                                  \
    X(CreateCommandPool) X(DestroyCommandPool) X(ResetCommandPool)                               \
    X(AllocateCommandBuffers) X(FreeCommandBuffers) X(BeginCommandBuffer)                        \
    X(EndCommandBuffer) X(ResetCommandBuffer) X(QueueSubmit)                                     \
    X(CreateSemaphore) X(DestroySemaphore) X(CreateFence) X(DestroyFence)                        \
    X(WaitForFences) X(ResetFences) X(CmdPipelineBarrier) X(CmdClearColorImage)                  \
    X(CmdClearDepthStencilImage) X(CmdCopyBufferToImage) X(CmdCopyImageToBuffer)                 \
    X(CmdBlitImage) X(CmdCopyImage) X(CreateRenderPass) X(DestroyRenderPass)                     \
    X(CreateFramebuffer) X(DestroyFramebuffer) X(CreateShaderModule)                             \
    X(DestroyShaderModule) X(CreatePipelineLayout) X(DestroyPipelineLayout)                      \
    X(CreateGraphicsPipelines) X(CreateComputePipelines) X(DestroyPipeline)                      \
    X(CreateDescriptorSetLayout) X(DestroyDescriptorSetLayout) X(CreateDescriptorPool)           \
    X(DestroyDescriptorPool) X(AllocateDescriptorSets) X(UpdateDescriptorSets)                   \
    X(CreateSampler) X(DestroySampler) X(CmdBeginRenderPass) X(CmdEndRenderPass)                 \
    X(CmdBindPipeline) X(CmdBindVertexBuffers) X(CmdBindDescriptorSets)                          \
    X(CmdPushConstants) X(CmdSetViewport) X(CmdSetScissor) X(CmdSetStencilReference)             \
    X(CmdDispatch) X(CmdDraw) X(CmdClearAttachments)
// clang-format on

typedef struct VkApi {
    /* The loader's own, fetched before an instance exists. */
    PFN_vkGetInstanceProcAddr GetInstanceProcAddr;
    PFN_vkCreateInstance CreateInstance;
    PFN_vkEnumerateInstanceExtensionProperties EnumerateInstanceExtensionProperties;
    PFN_vkEnumerateInstanceLayerProperties EnumerateInstanceLayerProperties;
#define VK_API_FIELD(name) PFN_vk##name name;
    VK_INSTANCE_FNS(VK_API_FIELD)
    VK_DEVICE_FNS(VK_API_FIELD)
#undef VK_API_FIELD
} VkApi;

/* Filled by vk_device.c at context creation and cleared at its teardown. */
extern VkApi vk_api;

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* VK_API_H */
