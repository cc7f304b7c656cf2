/*
 * Fetches a public URL under size and time limits, following redirects itself so that each new
 * location passes check_public_url again. Each hop builds a fresh request. Without a proxy, it
 * pins the host to addresses resolved here and asks may_dial about every address dialled. Connect
 * failures, bad statuses and oversized bodies all leave as UserError with the caller's texts.
 */
#include "tools/guarded_get.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/text.h"
#include "core/user_error.h"
#include "platform/http_client.h"
#include "tools/public_url.h"

namespace quillmoor::tools {

namespace {

constexpr std::size_t kReasonChars = 160;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return text;
}

// Pins the host to a fresh resolution, so the connection goes to addresses we looked up
// ourselves; the gate then judges each one as it is dialled.
std::vector<std::string> pinned(const PublicTarget& target) {
  std::string entry = target.host + ":" + std::to_string(target.port) + ":";
  bool first = true;
  for (const IpAddress& address : resolve_host(target.host, target.port)) {
    if (!first) entry += ",";
    first = false;
    entry += address.v6 ? "[" + ip_text(address) + "]" : ip_text(address);
  }
  return {entry};
}

}  // namespace

GetResult guarded_get(const PublicTarget& first, std::string_view accept, std::size_t body_limit,
                      const GetFailureTexts& texts,
                      void (*check_content_type)(const std::string&)) {
  PublicTarget target = first;
  for (int hop = 0;; ++hop) {
    platform::HttpRequest request;
    request.url = target.url;
    request.get = true;
    request.timeout = WEB_TIMEOUT;
    request.headers = {{"User-Agent", TOOL_USER_AGENT},
                       {"Accept", std::string(accept)},
                       {"Accept-Encoding", "identity"}};
    request.proxy = target.proxy;
    // Through a proxy the socket goes to the proxy, which resolves the name itself; the
    // guard above has judged that name already.
    auto refused = std::make_shared<std::atomic<bool>>(false);
    if (target.proxy.empty()) {
      request.resolve = pinned(target);
      request.admit_address = [refused](const sockaddr* address) {
        const auto ip = ip_from_sockaddr(address);
        if (ip && may_dial(*ip)) return true;
        refused->store(true);
        return false;
      };
    }

    std::shared_ptr<platform::HttpResponse> response;
    try {
      response = platform::HttpResponse::create(request);
      response->open();
    } catch (const platform::HttpError& error) {
      // Checked first, so a refused dial is reported as such whatever kind of HttpError followed
      // it.
      if (refused->load()) throw UserError(REFUSED_ADDRESS_TEXT);
      if (error.kind() == platform::HttpError::Kind::timeout) throw UserError(texts.timeout);
      throw UserError(texts.connect_prefix + core::cp_cut(error.what(), kReasonChars));
    }
    const int status = response->status();
    // A redirect without a location is not followed; being outside 2xx, it fails below.
    if (is_redirect(status) && !response->redirect_url().empty()) {
      response->finish();
      // hop counts the redirects already followed, so MAX_REDIRECTS of them are followed and the
      // next one throws.
      if (hop + 1 > MAX_REDIRECTS) {
        throw UserError(texts.connect_prefix + "Exceeded " + std::to_string(MAX_REDIRECTS) +
                        " redirects.");
      }
      target = check_public_url(response->redirect_url());
      continue;
    }
    if (status < 200 || status > 299) {
      response->finish();
      throw UserError(texts.status_prefix + "（HTTP " + std::to_string(status) + "）");
    }
    GetResult result;
    result.content_type = lower_ascii(response->content_type());
    // Being void, the check can only reject by throwing, and it runs before any body is read.
    if (check_content_type != nullptr) check_content_type(result.content_type);
    try {
      while (response->read(result.body)) {
        // Checked after each read, so the body may pass body_limit by up to one read. This
        // UserError is not caught by the HttpError handler below.
        if (result.body.size() > body_limit) {
          response->finish();
          throw UserError(texts.too_large);
        }
      }
    } catch (const platform::HttpError& error) {
      if (error.kind() == platform::HttpError::Kind::timeout) throw UserError(texts.timeout);
      throw UserError(texts.connect_prefix + core::cp_cut(error.what(), kReasonChars));
    }
    return result;
  }
}

}  // namespace quillmoor::tools
