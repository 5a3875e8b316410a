/*
 * Decides whether a request may be served, from its headers, its sender and the time.
 * ParseListenAddress yields the address the server goes by, HostAccepted compares the Host header
 * with it, and ControlAccepted compares the origin and token of a control with the expected ones.
 * RateLimit keeps its table of senders under its own mutex, so several server threads may ask it
 * at once. The functions just answer; sending the refusal is left to the caller.
 */
#include "simulation/serve/request_checks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace ecosim::serve {
namespace {

// The most senders a rate is kept for: beyond it the sender quiet longest is
// forgotten, so that many senders cannot grow the table without bound.
constexpr size_t kMostSenders = 1024;

bool Refuse(std::string* err, std::string reason) {
  *err = std::move(reason);
  return false;
}

bool IsLoopback(const ListenAddress& address) {
  return address.ipv6 ? address.host == "::1" : address.host.starts_with("127.");
}

bool IsAnyAddress(const ListenAddress& address) {
  return address.ipv6 ? address.host == "::" : address.host == "0.0.0.0";
}

}  // namespace

std::string ListenAddress::HostPort() const {
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool ParseListenAddress(std::string_view text, ListenAddress* address, std::string* err) {
  *address = {};
  // The last colon, since an IPv6 address has colons of its own: "[::1]:8080" splits into "[::1]"
  // and "8080".
  const size_t colon = text.rfind(':');
  std::string_view port = colon == std::string_view::npos ? text : text.substr(colon + 1);
  if (colon != std::string_view::npos) {
    std::string_view host = text.substr(0, colon);
    address->ipv6 = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (address->ipv6) host = host.substr(1, host.size() - 2);
    address->host = host;
    unsigned char bytes[16];
    // The bytes are not used; the conversion just proves the address numeric. An IPv6 address
    // without brackets is tried as IPv4 and refused.
    if (inet_pton(address->ipv6 ? AF_INET6 : AF_INET, address->host.c_str(), bytes) != 1) {
      return Refuse(err, "an address is numeric, such as 127.0.0.1 or [::1]");
    }
  }
  int number = -1;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // from_chars would take a minus sign, so the characters are checked as well. Too large a number
  // for an int shows in `error`.
  const bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits || error != std::errc() || end != port.data() + port.size() || number > 65535) {
    return Refuse(err, "a port is an integer from 0 to 65535 (0: any free port)");
  }
  address->port = number;
  return true;
}

bool HostAccepted(std::string_view host, const ListenAddress& listening) {
  if (IsAnyAddress(listening)) return true;
  if (host == listening.HostPort()) return true;
  return IsLoopback(listening) && host == "localhost:" + std::to_string(listening.port);
}

bool ControlAccepted(std::string_view origin, std::string_view host, std::string_view token,
                     std::string_view expectedToken) {
  if (expectedToken.empty() || token != expectedToken) return false;
  // A request without an Origin passes on its token alone.
  return origin.empty() || origin == "http://" + std::string(host);
}

bool RateLimit::Allow(const std::string& sender, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = buckets_.find(sender);
  if (found == buckets_.end()) {
    if (buckets_.size() >= kMostSenders) {
      // The comparison is turned round, so the "largest" element is the one with the earliest
      // `filled`.
      auto fullest = std::max_element(buckets_.begin(), buckets_.end(), [](const auto& a, const auto& b) {
        return a.second.filled > b.second.filled;
      });
      buckets_.erase(fullest);
    }
    found = buckets_.emplace(sender, Bucket{burst_, now}).first;
  }
  Bucket& bucket = found->second;
  const double elapsed = std::chrono::duration<double>(now - bucket.filled).count();
  // At 400 a second with a burst of 800, 10 ms bring back 4 tokens, and the total stops at 800.
  // Threads read the clock before they get the lock, so `now` may lie before `filled`; that counts
  // as no time passed.
  bucket.tokens = std::min(burst_, bucket.tokens + std::max(elapsed, 0.0) * rate_);
  bucket.filled = now;
  // A refused request takes no token, but the time up to it is already credited, fractions
  // included.
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  return true;
}

}  // namespace ecosim::serve
