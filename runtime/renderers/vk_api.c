/* Storage of the Vulkan entry points named in vk_api.h; vk_device.c fills them. */
#include "vk_api.h"

#pragma GCC visibility push(hidden)
#define VK_DEFINE_FN(name) PFN_##name name;
VK_INSTANCE_FNS(VK_DEFINE_FN)
VK_DEVICE_FNS(VK_DEFINE_FN)
PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
PFN_vkCreateInstance vkCreateInstance;
PFN_vkEnumerateInstanceExtensionProperties vkEnumerateInstanceExtensionProperties;
PFN_vkEnumerateInstanceLayerProperties vkEnumerateInstanceLayerProperties;
#pragma GCC visibility pop
