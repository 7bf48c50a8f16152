#include "platform/serve_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kalvix::platform {

void exclusive_port_options(socket_t sock) {
  int yes = 1;
  // SO_REUSEADDR only: the library's default, SO_REUSEPORT, would let a second program listen on
  // the same port and share its connections with this one.
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

bool loopback_port_taken(int port) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  exclusive_port_options(sock);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool taken =
      ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 && errno == EADDRINUSE;
  ::close(sock);
  return taken;
}

std::string port_taken_text(int port) {
  std::string p = std::to_string(port);
  return "Port " + p + " on 127.0.0.1 is already in use: Kalvix Lite may already be running " +
         "(open http://127.0.0.1:" + p + "/ in the browser), or another program holds it. " +
         "Close that program, or start with --port N to use another port (the page's saved " +
         "settings belong to the port they were saved on).";
}

}  // namespace kalvix::platform
