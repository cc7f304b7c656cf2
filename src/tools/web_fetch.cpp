/*
 * Fetches one page: the guard, then guarded_get with a readable-type check, a charset decode taken
 * from the Content-Type, then HTML stripping or empty-line squeezing, and finally a code-point cut
 * under a header naming the URL.
 */
#include "tools/web_fetch.h"

#include "core/text.h"
#include "core/user_error.h"
#include "tools/guarded_get.h"
#include "tools/html_text.h"
#include "tools/public_url.h"

namespace quillmoor::tools {

namespace {

void require_readable(const std::string& content_type) {
  // These are substring tests, so "image/svg+xml" and "application/ld+json" pass, while a missing
  // type ("") fails.
  for (const char* kind : {"text/", "json", "xml", "javascript"}) {
    if (content_type.find(kind) != std::string::npos) return;
  }
  throw UserError("网页返回的不是可读取文本");
}

// The charset parameter of a (lower-cased) Content-Type, without quotes.
std::string charset_of(const std::string& content_type) {
  const std::size_t at = content_type.find("charset=");
  if (at == std::string::npos) return {};
  // The 8 skips "charset=". For `text/html; charset="utf-8"; x=1` this gives `"utf-8"`, which the
  // quote step below turns into `utf-8`.
  std::string value = content_type.substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = core::trim_unicode(value);
  // Quotes are removed only when the same mark opens and closes the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::string fetch_url(std::string_view url_text) {
  const PublicTarget target = check_public_url(url_text);
  const GetFailureTexts texts{"网页请求失败", "无法连接网页：", "网页读取超时",
                              "网页内容超过 1 MB"};
  const GetResult got = guarded_get(target, PAGE_ACCEPT, MAX_PAGE_BYTES, texts, &require_readable);
  const std::string decoded = decode_charset(got.body, charset_of(got.content_type));
  // "html" also matches application/xhtml+xml, which is then stripped as HTML.
  const std::string text = got.content_type.find("html") != std::string::npos
                               ? strip_html(decoded)
                               : core::trim_unicode(squeeze_empty_lines(decoded));
  // A page left empty after stripping is an error, not an empty result.
  if (text.empty()) throw UserError("网页没有可读取的文本内容");
  return "网页 `" + target.url + "` 内容：\n" + core::cp_cut(text, MAX_PAGE_TEXT_CHARS);
}

}  // namespace quillmoor::tools
