// IP addresses and the classes the web tools never contact: private, loopback,
// link-local, multicast, reserved and unspecified. An IPv4-mapped IPv6 address is
// judged as its IPv4 address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace quillmoor::tools {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// A numeric address in its usual text form (IPv4 dotted quad or IPv6, no brackets).
std::optional<IpAddress> parse_ip(std::string_view text);
std::optional<IpAddress> ip_from_sockaddr(const sockaddr* address);
std::string ip_text(const IpAddress& address);

// Whether the address belongs to any refused class.
bool is_refused_address(const IpAddress& address);
// 198.18.0.0/15, where local proxy tools hand out fake addresses.
bool in_proxy_fake_ip_network(const IpAddress& address);

}  // namespace quillmoor::tools
