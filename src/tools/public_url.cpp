#include "tools/public_url.h"

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/json_rules.h"
#include "core/messages.h"
#include "core/user_error.h"

namespace quillmoor::tools {

namespace {

constexpr const char* kInvalidText = "只支持有效的 HTTP 或 HTTPS 地址";

// Read on every may_dial call and written only by test_hooks::admit_127_0_0_1.
std::atomic<bool> g_admit_127_0_0_1{false};
std::mutex g_resolver_mutex;
// Empty means the system resolver; it is read and called only under g_resolver_mutex.
Resolver g_resolver;

// Only A–Z change, and bytes of 0x80 and above pass through unchanged, so a UTF-8 host name keeps
// its bytes.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return text;
}

std::string env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

// curl_url() can return null, which check_public_url tests before use. part answers "" both for a
// missing part and for a failed get, so an empty user reads the same as no user.
struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
  std::string part(CURLUPart which, unsigned flags = 0) const {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    curl_free(value);
    return out;
  }
};

// Whether `no_proxy` sends the host straight to the server.
bool bypasses_proxy(const std::string& host) {
  // The lower-case variable wins; NO_PROXY is read only when no_proxy is unset or empty.
  std::string list = env("no_proxy");
  if (list.empty()) list = env("NO_PROXY");
  std::size_t begin = 0;
  // Using "<=" reads the entry after the last comma too. For "a.com," the entries are "a.com" and
  // then "", which is skipped; for an empty list one empty entry is read and the loop ends.
  while (begin <= list.size()) {
    std::size_t end = list.find(',', begin);
    if (end == std::string::npos) end = list.size();
    std::string entry =
        lower_ascii(core::trimmed(std::string_view(list).substr(begin, end - begin)));
    begin = end + 1;
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry || (host.size() > entry.size() && host.ends_with("." + entry))) return true;
  }
  return false;
}

bool admitted_for_tests(const IpAddress& address) {
  // Exactly this one address and no other loopback, and only while the flag is set.
  static const IpAddress loopback = *parse_ip("127.0.0.1");
  return g_admit_127_0_0_1.load() && address == loopback;
}

}  // namespace

// For "https" it tries "https_proxy" first, then "HTTPS_PROXY", and returns the value trimmed.
std::string scheme_proxy(std::string_view scheme) {
  const std::string name = std::string(scheme) + "_proxy";
  std::string value = env(name);
  if (value.empty()) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    value = env(upper);
  }
  return core::trimmed(value);
}

std::vector<IpAddress> resolve_host(const std::string& host, int port) {
  {
    // The lock is held while a test resolver runs; the getaddrinfo path runs without it.
    std::lock_guard guard(g_resolver_mutex);
    if (g_resolver) {
      std::vector<IpAddress> addresses = g_resolver(host, port);
      if (addresses.empty()) throw UserError(messages::UNRESOLVABLE_HOST);
      return addresses;
    }
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_IDN;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    throw UserError(messages::UNRESOLVABLE_HOST);
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
  std::vector<IpAddress> addresses;
  // Entries that ip_from_sockaddr cannot convert are skipped; the error comes only when none are
  // left.
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    if (auto address = ip_from_sockaddr(at->ai_addr)) addresses.push_back(*address);
  }
  if (addresses.empty()) throw UserError(messages::UNRESOLVABLE_HOST);
  return addresses;
}

bool may_dial(const IpAddress& address) {
  return admitted_for_tests(address) || !is_refused_address(address);
}

PublicTarget check_public_url(std::string_view text) {
  PublicTarget target;
  target.url = core::trimmed(text);
  UrlHandle parsed;
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the scheme is judged by the explicit check
  // below.
  if (parsed.url == nullptr || curl_url_set(parsed.url, CURLUPART_URL, target.url.c_str(),
                                            CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    throw UserError(kInvalidText);
  }
  target.scheme = lower_ascii(parsed.part(CURLUPART_SCHEME));
  target.host = lower_ascii(parsed.part(CURLUPART_HOST));
  if ((target.scheme != "http" && target.scheme != "https") || target.host.empty()) {
    throw UserError(kInvalidText);
  }
  if (!parsed.part(CURLUPART_USER).empty() || !parsed.part(CURLUPART_PASSWORD).empty()) {
    throw UserError("不允许在网址中携带账号信息");
  }
  // Brackets are stripped, so an IPv6 literal reaches getaddrinfo and the no_proxy match bare.
  if (target.host.front() == '[' && target.host.back() == ']') {
    target.host = target.host.substr(1, target.host.size() - 2);
  }
  // CURLU_DEFAULT_PORT supplies the scheme's port when none is written; the 443/80 fallback
  // applies only if even that comes back empty.
  const std::string port = parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  target.port = port.empty() ? (target.scheme == "https" ? 443 : 80) : std::atoi(port.c_str());

  const std::string proxy = scheme_proxy(target.scheme);
  // Every address must pass: one refused address among public ones rejects the whole URL. When a
  // proxy is set for the scheme, addresses in the proxy's fake-IP network are skipped.
  for (const IpAddress& address : resolve_host(target.host, target.port)) {
    if (!proxy.empty() && in_proxy_fake_ip_network(address)) continue;
    if (!may_dial(address)) throw UserError(REFUSED_ADDRESS_TEXT);
  }
  // Proxy precedence is the scheme proxy, then all_proxy, then ALL_PROXY, and no proxy at all when
  // no_proxy matches the host.
  if (!bypasses_proxy(target.host)) {
    target.proxy = proxy;
    if (target.proxy.empty()) target.proxy = core::trimmed(env("all_proxy"));
    if (target.proxy.empty()) target.proxy = core::trimmed(env("ALL_PROXY"));
  }
  return target;
}

std::string validate_public_url(std::string_view text) { return check_public_url(text).url; }

namespace test_hooks {

void admit_127_0_0_1(bool admit) { g_admit_127_0_0_1.store(admit); }

void set_resolver(Resolver resolver) {
  std::lock_guard guard(g_resolver_mutex);
  g_resolver = std::move(resolver);
}

}  // namespace test_hooks

}  // namespace quillmoor::tools
