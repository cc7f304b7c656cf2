#include "tools/html_text.h"

#include <gumbo.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "core/text.h"

namespace quillmoor::tools {

namespace {

using Output = std::unique_ptr<GumboOutput, void (*)(GumboOutput*)>;

// Parsed as the content of a body element: no head of its own, so a noscript keeps what
// it holds and every piece of text stays where the page put it.
const GumboOptions& body_fragment() {
  static const GumboOptions options = [] {
    GumboOptions o = kGumboDefaultOptions;
    o.fragment_context = GUMBO_TAG_BODY;
    o.fragment_namespace = GUMBO_NAMESPACE_HTML;
    return o;
  }();
  return options;
}

Output parse(std::string_view html) {
  return Output(gumbo_parse_with_options(&body_fragment(), html.data(), html.size()),
                [](GumboOutput* out) { gumbo_destroy_output(&body_fragment(), out); });
}

bool hides(GumboTag tag) {
  return tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_NOSCRIPT;
}

bool breaks_on_start(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DIV:
      return true;
    default:
      return false;
  }
}

bool breaks_on_end(GumboTag tag) { return tag != GUMBO_TAG_BR && breaks_on_start(tag); }

// The parsed tree read back as the tags and text the page spelled out: elements the
// parser only implied give no event of their own.
class Extractor {
 public:
  void node(const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_DOCUMENT:
        children(node->v.document.children);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        element(node->v.element);
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        if (hidden_ == 0) text_ += node->v.text.text;
        break;
      default:
        break;  // comments
    }
  }
  const std::string& text() const { return text_; }

 private:
  void children(const GumboVector& list) {
    for (unsigned i = 0; i < list.length; ++i) node(static_cast<const GumboNode*>(list.data[i]));
  }

  void element(const GumboElement& element) {
    const std::string_view start(element.original_tag.data, element.original_tag.length);
    const bool self_closing = start.ends_with("/>");
    // Hidden content is what the parser placed inside the element, also when the page
    // never closed it or the parser closed it early.
    const bool hiding = hides(element.tag);
    if (hiding) ++hidden_;
    if (!start.empty() && breaks_on_start(element.tag)) text_ += '\n';
    children(element.children);
    if (hiding) --hidden_;
    if ((element.original_end_tag.length > 0 || self_closing) && breaks_on_end(element.tag)) {
      text_ += '\n';
    }
  }

  std::string text_;
  int hidden_ = 0;
};

}  // namespace

std::string decode_html_references(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  // The parser decodes references in running text; with every "<" written as a
  // reference itself, all of the input is running text.
  std::string escaped;
  for (char c : text) {
    if (c == '<') {
      escaped += "&lt;";
    } else {
      escaped += c;
    }
  }
  Output out = parse(escaped);
  Extractor all;
  all.node(out->document);
  return all.text();
}

std::string squeeze_empty_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;
  for (char c : text) {
    run = c == '\n' ? run + 1 : 0;
    if (run <= 2) out += c;
  }
  return out;
}

std::string strip_html(std::string_view html) {
  Output out = parse(html);
  Extractor extractor;
  extractor.node(out->document);
  const std::string decoded = decode_html_references(extractor.text());
  std::string blanks;
  blanks.reserve(decoded.size());
  bool in_blanks = false;
  for (char c : decoded) {
    const bool blank = c == ' ' || c == '\t';
    if (!blank) {
      blanks += c;
    } else if (!in_blanks) {
      blanks += ' ';
    }
    in_blanks = blank;
  }
  return core::trim_unicode(squeeze_empty_lines(blanks));
}

std::string decode_charset(std::string_view bytes, std::string_view charset) {
  const std::string name = core::trim_unicode(charset);
  if (name.empty()) return core::utf8_lossy(bytes);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return core::utf8_lossy(bytes);
  std::unique_ptr<UConverter, void (*)(UConverter*)> owned(converter, &ucnv_close);
  const std::string canonical = ucnv_getName(converter, &status);
  if (canonical == "UTF-8") return core::utf8_lossy(bytes);
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
  if (U_FAILURE(status)) return core::utf8_lossy(bytes);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace quillmoor::tools
