// UDP port probes (bind and close at once) and endpoint text edits.
#include "launcher_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Answers 1 when a UDP socket could be bound to the port, else 0; a failure to open a socket also
// counts as 0. The socket is closed again before returning, so the answer describes that moment
// and reserves nothing.
int launcher_udp_port_available(int port) {
  if (port < 1 || port > 65535) return 0;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Loopback, not the wildcard: a probe must never open the machine to the network.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

int launcher_udp_find_free_port(int start, int count) {
  if (start < 1 || start > 65535) start = kLauncherNetplayPort;
  if (count <= 0) count = 32;
  // Counted in long so that start plus count cannot overflow an int. The range also ends at 65535:
  // start 65530 with count 32 tries six ports.
  for (long port = start; port < static_cast<long>(start) + count && port <= 65535; ++port)
    if (launcher_udp_port_available(static_cast<int>(port))) return static_cast<int>(port);
  return -1;
}

int launcher_udp_prepare_guest_bind(char* out, size_t size) {
  // Starts one above the default host port 7777, so a guest does not take it from a host on the
  // same machine.
  for (int port = 7778; port <= 7809; ++port) {
    if (!launcher_udp_port_available(port)) continue;
    // The text needs 12 characters and a terminator, which fits the required 16 bytes.
    if (!out || size < 16) return -1;
    int n = std::snprintf(out, size, "0.0.0.0:%d", port);
    return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
  }
  return -1;
}

int launcher_endpoint_port(const char* endpoint) {
  if (!endpoint || !endpoint[0]) return kLauncherNetplayPort;
  const char* colon = std::strrchr(endpoint, ':');
  if (!colon || !colon[1]) return kLauncherNetplayPort;
  // Reading stops at the first character that is not a digit, and once the value passes 65535, so
  // long digit runs cannot overflow. "host:80x" gives 80; "host:99999" gives the default 7777.
  long v = 0;
  const char* p = colon + 1;
  while (*p >= '0' && *p <= '9' && v <= 65535) v = v * 10 + (*p++ - '0');
  return v >= 1 && v <= 65535 ? static_cast<int>(v) : kLauncherNetplayPort;
}

int launcher_endpoint_set_port(char* endpoint, size_t size, int port) {
  if (!endpoint || size <= 3 || port < 1 || port > 65535) return -1;
  // A copy is needed because snprintf below writes into the same buffer the address is read from.
  // strnlen keeps the read inside the buffer even without a terminator.
  std::string text(endpoint, strnlen(endpoint, size));
  size_t colon = text.rfind(':');
  std::string address = (colon == std::string::npos ? text : text.substr(0, colon)).substr(0, 63);
  if (address.empty()) address = "0.0.0.0";
  int n = std::snprintf(endpoint, size, "%s:%d", address.c_str(), port);
  return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
}
