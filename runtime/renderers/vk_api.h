/* The Vulkan entry points the renderer uses, fetched by name at run time through SDL's loader
 * (the program does not link the Vulkan library): the instance-level list, then the device-level
 * one, each in the order start-up fetches them and reports the first missing name. */
#ifndef VK_API_H
#define VK_API_H

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

/* The program exports its symbols for code loaded at run time; these pointers carry the names of
 * the loader's own functions, so they stay hidden or the loader would resolve its entry points to
 * them. */
#pragma GCC visibility push(hidden)

// The lists below are laid out by hand, one line per group of names.
// clang-format off
#define VK_INSTANCE_FNS(X)                                                                       \
    X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)          \
    X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)           \
    X(vkGetPhysicalDeviceFormatProperties) X(vkGetPhysicalDeviceSurfaceSupportKHR)               \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)         \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) X(vkCreateDevice) X(vkDestroySurfaceKHR)        \
    X(vkGetDeviceProcAddr)

#define VK_DEVICE_FNS(X)                                                                         \
    X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueWaitIdle)                \
    X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR)                  \
    X(vkAcquireNextImageKHR) X(vkQueuePresentKHR) X(vkCreateImageView) X(vkDestroyImageView)     \
    X(vkCreateImage) X(vkDestroyImage) X(vkGetImageMemoryRequirements) X(vkBindImageMemory)      \
    X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory)  \
    X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory) X(vkUnmapMemory)                          \
    X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkResetCommandPool)                         \
    X(vkAllocateCommandBuffers) X(vkFreeCommandBuffers) X(vkBeginCommandBuffer)                  \
    X(vkEndCommandBuffer) X(vkResetCommandBuffer) X(vkQueueSubmit)                               \
    X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateFence) X(vkDestroyFence)                \
    X(vkWaitForFences) X(vkResetFences) X(vkCmdPipelineBarrier) X(vkCmdClearColorImage)          \
    X(vkCmdClearDepthStencilImage) X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer)           \
    X(vkCmdBlitImage) X(vkCmdCopyImage) X(vkCreateRenderPass) X(vkDestroyRenderPass)             \
    X(vkCreateFramebuffer) X(vkDestroyFramebuffer) X(vkCreateShaderModule)                       \
    X(vkDestroyShaderModule) X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout)                \
    X(vkCreateGraphicsPipelines) X(vkCreateComputePipelines) X(vkDestroyPipeline)                \
    X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)     \
    X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkUpdateDescriptorSets)             \
    X(vkCreateSampler) X(vkDestroySampler) X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass)         \
    X(vkCmdBindPipeline) X(vkCmdBindVertexBuffers) X(vkCmdBindDescriptorSets)                    \
    X(vkCmdPushConstants) X(vkCmdSetViewport) X(vkCmdSetScissor) X(vkCmdSetStencilReference)     \
    X(vkCmdDispatch) X(vkCmdDraw) X(vkCmdClearAttachments)
// clang-format on

#define VK_DECLARE_FN(name) extern PFN_##name name;
VK_INSTANCE_FNS(VK_DECLARE_FN)
VK_DEVICE_FNS(VK_DECLARE_FN)
extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
extern PFN_vkCreateInstance vkCreateInstance;
extern PFN_vkEnumerateInstanceExtensionProperties vkEnumerateInstanceExtensionProperties;
extern PFN_vkEnumerateInstanceLayerProperties vkEnumerateInstanceLayerProperties;
#undef VK_DECLARE_FN
#pragma GCC visibility pop

#endif /* VK_API_H */
