// The port of the local bridge (`--serve`). The page keeps its settings (print letterheads,
// the installation profile) in the browser's storage, which belongs to the address's origin:
// the same port at every start keeps them across restarts.
#pragma once

#include <httplib.h>

#include <string>

namespace kalvix::platform {

// Used when no --port is given.
inline constexpr int kDefaultServePort = 47830;

// Exit status of `--serve` when its port is taken by another program.
inline constexpr int kPortTakenExitStatus = 2;

// Socket options of the bridge's listening socket: an address in use by another program is
// refused (no port sharing), while a restart may bind again at once over closed connections.
void exclusive_port_options(socket_t sock);

// Whether another socket listens on 127.0.0.1:port (asked after a bind failed).
bool loopback_port_taken(int port);

// What the user reads when the port is taken.
std::string port_taken_text(int port);

}  // namespace kalvix::platform
