// The public-address guard of the web tools. The model chooses the addresses, so
// each one (every redirect target too) must be HTTP or HTTPS, carry no account, and
// name a host whose every address is public. The connection itself is checked again
// on the address actually dialled (see guarded_get.h), so a name that answers
// differently the second time still cannot reach this machine or the local network.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/address_classes.h"

namespace quillmoor::tools {

inline constexpr const char* PROXY_FAKE_IP_NETWORK = "198.18.0.0/15";
inline constexpr const char* REFUSED_ADDRESS_TEXT = "出于安全原因，网页工具不能访问本机或内网地址";

struct PublicTarget {
  std::string url;     // the trimmed address
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, without IPv6 brackets
  int port = 0;
  std::string proxy;  // the proxy the request goes through; "" for a direct connection
};

// Checks the address and answers it trimmed; throws UserError with the guard's message.
std::string validate_public_url(std::string_view text);
PublicTarget check_public_url(std::string_view text);

// Every address of the host for stream connections; throws UserError("无法解析网页地址").
std::vector<IpAddress> resolve_host(const std::string& host, int port);
// Whether a connection to the address may be made.
bool may_dial(const IpAddress& address);

// The proxy named for the scheme in the environment (`https_proxy` or `HTTPS_PROXY`…),
// or "" when there is none.
std::string scheme_proxy(std::string_view scheme);

// Test seams, called by the tests only: nothing in the program, the page or the
// configuration reaches them.
using Resolver = std::function<std::vector<IpAddress>(const std::string& host, int port)>;
namespace test_hooks {
// Admits exactly 127.0.0.1 (no other loopback address) so local fakes can stand in for
// public servers.
void admit_127_0_0_1(bool admit);
// Replaces name resolution; an empty function restores the system's.
void set_resolver(Resolver resolver);
}  // namespace test_hooks

}  // namespace quillmoor::tools
