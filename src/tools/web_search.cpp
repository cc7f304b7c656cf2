/*
 * Runs a web search through the service's RSS feed. The endpoint comes from QUILLMOOR_SEARCH_URL
 * or the default, and gets "format=rss&q=" plus the encoded query. The result passes the guard and
 * guarded_get like any other address, and the body is parsed by libxml2. Up to SEARCH_ITEMS item
 * elements are gathered depth-first from anywhere in the tree, and each one with both a title and
 * a link becomes a numbered block.
 */
#include "tools/web_search.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/text.h"
#include "core/user_error.h"
#include "tools/guarded_get.h"
#include "tools/html_text.h"
#include "tools/public_url.h"

namespace quillmoor::tools {

namespace {

std::string search_endpoint() {
  const char* configured = std::getenv("QUILLMOOR_SEARCH_URL");
  // An empty variable counts as unset.
  if (configured != nullptr && *configured != '\0') return configured;
  return DEFAULT_SEARCH_URL;
}

bool named(const xmlNode* node, const char* name) {
  // Elements with a namespace never match, so a prefixed "dc:title" is not taken for "title".
  return node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The element's own text before its first child element (text and CDATA sections).
std::string own_text(const xmlNode* element) {
  std::string out;
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    // Text after a child element is dropped: <title>A<b>x</b>B</title> gives "A".
    if (child->type == XML_ELEMENT_NODE) break;
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
        child->content != nullptr) {
      out += reinterpret_cast<const char*>(child->content);
    }
  }
  return out;
}

std::string child_text(const xmlNode* item, const char* name) {
  for (const xmlNode* child = item->children; child != nullptr; child = child->next) {
    // Only the first child with that name is read.
    if (named(child, name)) return own_text(child);
  }
  return {};
}

void collect_items(const xmlNode* node, std::vector<const xmlNode*>& items) {
  // The size test stops both the sibling walk and the recursion once eight items are held. An item
  // nested inside another item is counted too.
  for (; node != nullptr && items.size() < SEARCH_ITEMS; node = node->next) {
    if (named(node, "item")) items.push_back(node);
    if (node->type == XML_ELEMENT_NODE) collect_items(node->children, items);
  }
}

using Document = std::unique_ptr<xmlDoc, void (*)(xmlDoc*)>;

// The feed parsed without touching the network, without loading or applying any DTD
// and without expanding entities.
Document parse_feed(const std::string& body) {
  static std::once_flag once;
  // call_once keeps concurrent searches from initialising libxml2 twice.
  std::call_once(once, [] { xmlInitParser(); });
  // NOCDATA turns CDATA into plain text nodes. Without NOENT or DTDLOAD, entities stay unexpanded
  // and no DTD is read.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDoc* doc =
      xmlReadMemory(body.data(), static_cast<int>(body.size()), "feed.xml", nullptr, options);
  // A document without a root element is rejected like one that failed to parse.
  if (doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
    if (doc != nullptr) xmlFreeDoc(doc);
    throw UserError("网页搜索返回格式异常");
  }
  return Document(doc, &xmlFreeDoc);
}

}  // namespace

// "a b&c" becomes "a+b%26c", and each byte of a multi-byte UTF-8 character becomes its own %XX.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '_' || c == '.' || c == '-' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string search_web(std::string_view query_text) {
  // Blanks are collapsed and the query cut to MAX_QUERY_CHARS before the empty check, so a
  // blanks-only query is refused.
  const std::string query = core::cp_cut(core::single_blanks(query_text), MAX_QUERY_CHARS);
  if (query.empty()) throw UserError("网页搜索关键词不能为空");
  std::string endpoint = search_endpoint();
  // An endpoint that already has a query string gets "&" instead.
  endpoint += endpoint.find('?') == std::string::npos ? "?" : "&";
  // The endpoint from the environment passes the guard too, so a local search URL is refused.
  const PublicTarget target = check_public_url(endpoint + "format=rss&q=" + form_encode(query));

  const GetFailureTexts texts{"网页搜索失败", "无法连接网页搜索：", "网页搜索超时",
                              "网页搜索结果过大"};
  // No content-type check here; a body that is not a feed fails in parse_feed instead.
  const GetResult got = guarded_get(target, SEARCH_ACCEPT, MAX_SEARCH_BODY_BYTES, texts);
  const Document doc = parse_feed(got.body);

  std::vector<const xmlNode*> items;
  collect_items(xmlDocGetRootElement(doc.get()), items);
  std::vector<std::string> blocks;
  for (const xmlNode* item : items) {
    // The title has its references decoded; the link is only trimmed.
    const std::string title =
        core::single_blanks(decode_html_references(child_text(item, "title")));
    const std::string link = core::trim_unicode(child_text(item, "link"));
    if (title.empty() || link.empty()) continue;
    const std::string summary = core::single_blanks(strip_html(child_text(item, "description")));
    // Numbering follows blocks.size(), so skipped items leave no gap: items 1 and 3 usable give
    // "1." and "2.".
    blocks.push_back(std::to_string(blocks.size() + 1) + ". " + title + "\n网址：" + link +
                     "\n摘要：" + core::cp_cut(summary, MAX_SUMMARY_CHARS));
  }
  // No usable item gives a plain "no results" sentence, not an error.
  if (blocks.empty()) return "网页搜索“" + query + "”暂未找到结果。";
  std::string out = "网页搜索“" + query + "”结果：\n\n";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += blocks[i];
  }
  return out;
}

}  // namespace quillmoor::tools
