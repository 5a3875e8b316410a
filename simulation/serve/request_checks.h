// What a request must show before the server acts on it: that it was sent
// to this server by its name (a page of another site cannot reach it by a
// name of its own pointing here), that a control comes from the page's own
// origin and carries the page's token, and that its sender keeps to a rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ecosim::serve {

// Where the server listens, from "[ADDRESS:]PORT": the loopback address
// when only a port is given; an IPv6 address in brackets ("[::1]:8080").
// Addresses are numeric: the program resolves no names.
struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;
  bool ipv6 = false;

  // "127.0.0.1:8080", "[::1]:8080".
  std::string HostPort() const;
};
bool ParseListenAddress(std::string_view text, ListenAddress* address, std::string* err);

// Whether a Host header names this server: its address and port, or for a
// loopback address also "localhost" and the port. A server that listens on
// every address (0.0.0.0, ::) cannot know its names and takes any.
bool HostAccepted(std::string_view host, const ListenAddress& listening);

// Whether a control request may act: it carries the page's token, and its
// Origin, when it has one, is the origin of the page (http:// and the Host
// it was sent to).
bool ControlAccepted(std::string_view origin, std::string_view host, std::string_view token,
                     std::string_view expectedToken);

// A token bucket for each sender: `rate` requests a second, `burst` at once.
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimit(double rate, double burst) : rate_(rate), burst_(burst) {}

  // Whether a request from `sender` at `now` is within its rate; counts it
  // when it is.
  bool Allow(const std::string& sender, Clock::time_point now);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point filled;
  };
  std::mutex mutex_;
  double rate_;
  double burst_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace ecosim::serve
