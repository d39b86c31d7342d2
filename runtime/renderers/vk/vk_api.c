/* Storage of the Vulkan entry point table named in vk_api.h; vk_device.c fills it. */
#include "vk_api.h"

#pragma GCC visibility push(hidden)
VkApi vk_api;
#pragma GCC visibility pop
