// Feeds the page's server of --serve arbitrary requests: the input goes
// as it is over a connection to a server on the loopback address, which
// must answer with a status line or close the connection, never crash or
// hang (each "@HOST@" in the input becomes the server's address and port,
// so that requests get past its check of the Host header to the handlers);
// and to the parsers of the control bodies and of the --serve address
// directly, which must refuse with a reason or accept a value in range.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "simulation/serve/server.h"

namespace {

using namespace ecosim::serve;

// One server for the whole session, started at the first input.
int ServerPort() {
  // Kept for the whole session, where LeakSanitizer finds it at the end.
  static ViewServer* server = nullptr;
  static const int port = [] {
    server = new ViewServer("0123456789abcdef0123456789abcdef", [](const Restart& restart, std::string* err) {
      if (restart.settings.size() > 3) *err = "too many";
      return restart.settings.size() <= 3;
    });
    std::string why;
    fuzz::Require(server->Start(ListenAddress{}, &why), "the server starts");
    const std::string url = server->Url();
    return std::stoi(url.substr(url.rfind(':') + 1));
  }();
  return port;
}

// What the server answers to `request`, up to the first bytes.
std::string Answer(std::string_view request) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(ServerPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A session makes a connection an input, hundreds of thousands a minute:
  // each is closed with a reset, which leaves no TIME_WAIT behind to hold a
  // local port, and a connection refused for want of ports or room in the
  // backlog is tried again for up to two seconds before it counts against
  // the server.
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 200; ++tries) {
    if (tries > 0) usleep(10000);
    fd = socket(AF_INET, SOCK_STREAM, 0);
    fuzz::Require(fd >= 0, "a socket");
    timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(fd);
      fd = -1;
    }
  }
  fuzz::Require(fd >= 0, "the server takes connections");
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t wrote = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) break;  // the server may close on a request it refuses
    sent += static_cast<size_t>(wrote);
  }
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; answer.size() < 16 && (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return answer;
}

// The input with each "@HOST@" made the server's address and port.
std::string WithHost(std::string_view text) {
  const std::string host = "127.0.0.1:" + std::to_string(ServerPort());
  std::string request(text);
  for (size_t at = 0; (at = request.find("@HOST@", at)) != std::string::npos; at += host.size()) {
    request.replace(at, 6, host);
  }
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Command command;
  std::string why;
  if (ParseCommand(text, &command, &why)) {
    fuzz::Require(command.speed >= 0 && command.speed <= 1000000, "a pace in range");
  } else {
    fuzz::Require(!why.empty(), "a refused control says why");
  }
  Restart restart;
  why.clear();
  if (ParseRestart(text, &restart, &why)) {
    for (const std::string& setting : restart.settings)
      fuzz::Require(setting.find('=') != std::string::npos && setting.find('\n') == std::string::npos,
                    "a restart's settings are KEY=VALUE lines");
  } else {
    fuzz::Require(!why.empty(), "a refused restart says why");
  }
  ListenAddress address;
  why.clear();
  if (ParseListenAddress(text, &address, &why)) {
    fuzz::Require(address.port >= 0 && address.port <= 65535, "a port in range");
  } else {
    fuzz::Require(!why.empty(), "a refused address says why");
  }

  const std::string answer = Answer(WithHost(text));
  fuzz::Require(answer.empty() || std::string_view(answer).starts_with("HTTP/1.1 "),
                "an answer begins with a status line");
  return 0;
}
