// UDP port probing and "address:port" endpoint texts for the netplay screens. The probes bind a
// socket on the loopback address and close it at once: this build has no transport, so nothing
// is ever bound or left listening on another address.
#pragma once

#include <cstddef>

inline constexpr int kLauncherNetplayPort = 7777;

int launcher_udp_port_available(int port);
int launcher_udp_find_free_port(int start, int count);
int launcher_udp_prepare_guest_bind(char* out, size_t size);
int launcher_endpoint_port(const char* endpoint);
int launcher_endpoint_set_port(char* endpoint, size_t size, int port);
