/*
 * Parses and prints addresses with inet_pton and inet_ntop, and judges them against prefix tables.
 * Each Block is a 16-byte prefix with a bit length, and an address matches when its leading bits
 * equal the prefix's. Before the IPv6 tables, an IPv4-mapped address is unwrapped. Then a short
 * list of reachable exceptions wins over the refused table.
 */
#include "tools/address_classes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <initializer_list>

namespace quillmoor::tools {

namespace {

struct Block {
  std::array<std::uint8_t, 16> prefix;
  int bits;
};

// The text must parse, since the result is dereferenced unchecked. IPv4 text fills only the first
// four bytes.
Block block(std::string_view text, int bits) {
  Block b{{}, bits};
  b.prefix = parse_ip(text)->bytes;
  return b;
}

bool in_block(const std::array<std::uint8_t, 16>& bytes, const Block& b) {
  const int whole = b.bits / 8;
  if (std::memcmp(bytes.data(), b.prefix.data(), static_cast<std::size_t>(whole)) != 0) {
    return false;
  }
  const int rest = b.bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (bytes[static_cast<std::size_t>(whole)] & mask) == (b.prefix[whole] & mask);
}

bool in_any(const std::array<std::uint8_t, 16>& bytes, const std::initializer_list<Block>& blocks) {
  for (const Block& b : blocks) {
    if (in_block(bytes, b)) return true;
  }
  return false;
}

bool refused_v4(const std::array<std::uint8_t, 16>& a) {
  // 192.0.0.9 and 192.0.0.10 are anycast services reachable from anywhere.
  if (a[0] == 192 && a[1] == 0 && a[2] == 0 && (a[3] == 9 || a[3] == 10)) return false;
  static const std::initializer_list<Block> blocks = {
      block("0.0.0.0", 8),       block("10.0.0.0", 8),     block("127.0.0.0", 8),
      block("169.254.0.0", 16),  block("172.16.0.0", 12),  block("192.0.0.0", 24),
      block("192.0.2.0", 24),    block("192.168.0.0", 16), block("198.18.0.0", 15),
      block("198.51.100.0", 24), block("203.0.113.0", 24), block("224.0.0.0", 4),
      block("240.0.0.0", 4),
  };
  return in_any(a, blocks);
}

bool refused_v6(const std::array<std::uint8_t, 16>& a) {
  // Blocks inside 2001::/23 that are reachable from anywhere.
  static const std::initializer_list<Block> global = {
      block("2001:1::1", 128), block("2001:1::2", 128),   block("2001:1::3", 128),
      block("2001:3::", 32),   block("2001:4:112::", 48), block("2001:20::", 28),
      block("2001:30::", 28),
  };
  // Checked first because each exception lies inside 2001::/23, which the next table refuses.
  if (in_any(a, global)) return false;
  static const std::initializer_list<Block> blocks = {
      // private
      block("64:ff9b:1::", 48),
      block("100::", 64),
      block("2001::", 23),
      block("2001:db8::", 32),
      block("2002::", 16),
      block("fc00::", 7),
      block("fe80::", 10),
      // site-local: retired, but still only ever a local network
      block("fec0::", 10),
      // multicast
      block("ff00::", 8),
      // reserved by the IETF (covers :: and ::1)
      block("::", 8),
      block("100::", 8),
      block("200::", 7),
      block("400::", 6),
      block("800::", 5),
      block("1000::", 4),
      block("4000::", 3),
      block("6000::", 3),
      block("8000::", 3),
      block("a000::", 3),
      block("c000::", 3),
      block("e000::", 4),
      block("f000::", 5),
      block("f800::", 6),
      block("fe00::", 9),
  };
  return in_any(a, blocks);
}

// The IPv4 address inside ::ffff:a.b.c.d.
std::optional<std::array<std::uint8_t, 16>> mapped_v4(const std::array<std::uint8_t, 16>& a) {
  // Matches when the first ten bytes are zero and the next two are 0xFF. The last four bytes move
  // to the front, the IPv4 layout.
  static const Block mapped = block("::ffff:0:0", 96);
  if (!in_block(a, mapped)) return std::nullopt;
  std::array<std::uint8_t, 16> v4{};
  std::memcpy(v4.data(), a.data() + 12, 4);
  return v4;
}

}  // namespace

std::optional<IpAddress> parse_ip(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view need not have. IPv4 is tried first,
  // so v6 stays false for a dotted quad.
  const std::string copy(text);
  IpAddress out;
  if (inet_pton(AF_INET, copy.c_str(), out.bytes.data()) == 1) return out;
  out.v6 = true;
  if (inet_pton(AF_INET6, copy.c_str(), out.bytes.data()) == 1) return out;
  return std::nullopt;
}

std::optional<IpAddress> ip_from_sockaddr(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  IpAddress out;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(out.bytes.data(), &in->sin_addr, 4);
    return out;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    out.v6 = true;
    std::memcpy(out.bytes.data(), &in6->sin6_addr, 16);
    return out;
  }
  return std::nullopt;
}

std::string ip_text(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
  return text;
}

bool is_refused_address(const IpAddress& address) {
  if (!address.v6) return refused_v4(address.bytes);
  if (auto v4 = mapped_v4(address.bytes)) return refused_v4(*v4);
  return refused_v6(address.bytes);
}

bool in_proxy_fake_ip_network(const IpAddress& address) {
  static const Block fake = block("198.18.0.0", 15);
  std::array<std::uint8_t, 16> bytes = address.bytes;
  // Only an IPv4-mapped IPv6 address can fall in the network. With /15 the second byte's low bit
  // is free, so 198.18.x.x and 198.19.x.x match but 198.20.x.x does not.
  if (address.v6) {
    auto v4 = mapped_v4(address.bytes);
    if (!v4) return false;
    bytes = *v4;
  }
  return in_block(bytes, fake);
}

}  // namespace quillmoor::tools
