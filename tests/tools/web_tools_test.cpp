// The page fetch and the web search against loopback fakes: what reaches the model,
// and that no redirect and no second answer of a resolver leads to a refused address.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/user_error.h"
#include "support/test_support.h"
#include "tools/html_text.h"
#include "tools/public_url.h"
#include "tools/tool_dispatch.h"
#include "tools/web_fakes.h"
#include "tools/web_fetch.h"
#include "tools/web_search.h"

namespace quillmoor::tools {
namespace {

using quillmoor::testing::refusal;

TEST(StripHtml, KeepsReadableTextOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<p>a</p><p>b</p>", "a\n\nb"},
      {"a<br>b", "a\nb"},
      {"a<br/>b", "a\nb"},
      {"x<p></p><p></p><p></p><p></p>y", "x\n\ny"},
      {"<script>var s = '<p>no</p>';</script><style>p{}</style><noscript>no</noscript>ok", "ok"},
      {"&nbsp;a&nbsp;b&nbsp;", "a\u00a0b"},
      {"a \t\t  b", "a b"},
      {"&amp;lt;tag&amp;gt; &amp;amp;", "<tag> &"},
      {"<h1>T</h1><ul><li>one<li>two</ul>", "T\n\none\ntwo"},
      {"<!-- note -->text", "text"},
  };
  for (const auto& [html, want] : cases) EXPECT_EQ(strip_html(html), want) << html;
}

class WebTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
  }
  // Serves `body` as `type` on the path.
  void serve(const std::string& path, std::string body, std::string type, int status = 200) {
    web.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  }
  std::string fetch(const std::string& path) { return fetch_url(web.url(path)); }
  FakeWeb web;
};

TEST_F(WebTools, FetchAcceptsReadableTypesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"image/png", "网页返回的不是可读取文本"},
      {"application/octet-stream", "网页返回的不是可读取文本"},
      {"application/javascript", ""},
      {"text/csv", ""},
      {"application/ld+json", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    serve("/t" + std::to_string(i), "content", cases[i].first);
    EXPECT_EQ(refusal([&] { fetch("/t" + std::to_string(i)); }), cases[i].second) << cases[i].first;
  }
}

TEST_F(WebTools, FetchReadsAtMostOneMegabyte) {
  serve("/exact", std::string(MAX_PAGE_BYTES, 'a'), "text/plain");
  serve("/over", std::string(MAX_PAGE_BYTES + 1, 'a'), "text/plain");
  serve("/missing", "gone", "text/plain", 404);
  serve("/blank", "  \n\n ", "text/plain");
  const std::string out = fetch("/exact");
  EXPECT_EQ(out, "网页 `" + web.url("/exact") + "` 内容：\n" + std::string(24000, 'a'));
  EXPECT_EQ(refusal([&] { fetch("/over"); }), "网页内容超过 1 MB");
  EXPECT_EQ(refusal([&] { fetch("/missing"); }), "网页请求失败（HTTP 404）");
  EXPECT_EQ(refusal([&] { fetch("/blank"); }), "网页没有可读取的文本内容");
}

TEST_F(WebTools, FetchTurnsPagesIntoText) {
  serve("/page", "<html><body><p>a</p><script>x()</script><p>b</p></body></html>",
        "text/html; charset=utf-8");
  serve("/plain", "one\r\n\n\n\n\n\ntwo\n", "text/plain");
  // "中文" in GBK
  serve("/gbk", "\xd6\xd0\xce\xc4", "text/plain; charset=GBK");
  serve("/bad", "ok\xff", "text/plain");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/page", "a\n\nb"}, {"/plain", "one\r\n\ntwo"}, {"/gbk", "中文"}, {"/bad", "ok\uFFFD"}};
  for (const auto& [path, text] : cases) {
    EXPECT_EQ(fetch(path), "网页 `" + web.url(path) + "` 内容：\n" + text) << path;
  }
}

TEST_F(WebTools, FetchSendsTheToolHeaders) {
  std::string agent, accept, encoding;
  web.server().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    accept = req.get_header_value("Accept");
    encoding = req.get_header_value("Accept-Encoding");
    res.set_content("ok", "text/plain");
  });
  fetch("/h");
  EXPECT_EQ(agent, "QuillmoorNotebook/1.0 read-only-agent-tool");
  EXPECT_EQ(accept, PAGE_ACCEPT);
  EXPECT_EQ(encoding, "identity");
}

TEST_F(WebTools, RedirectsAreFollowedOnlyToPublicAddresses) {
  RefusedListener refused;
  const std::string refused_url = "http://127.0.0.2:" + std::to_string(refused.port()) + "/";
  serve("/target", "arrived", "text/plain");
  web.server().Get("/to-target", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(web.url("/target"), 302);
  });
  for (const char* path : {"/to-refused", "/to-refused-name"}) {
    web.server().Get(path, [&](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.path == "/to-refused"
                           ? refused_url
                           : "http://[::ffff:127.0.0.2]:" + std::to_string(refused.port()) + "/",
                       307);
    });
  }
  web.server().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(web.url("/loop"), 301);
  });

  EXPECT_EQ(fetch("/to-target"), "网页 `" + web.url("/to-target") + "` 内容：\narrived");
  EXPECT_EQ(refusal([&] { fetch("/to-refused"); }), REFUSED_ADDRESS_TEXT);
  EXPECT_EQ(refusal([&] { fetch("/to-refused-name"); }), REFUSED_ADDRESS_TEXT);
  EXPECT_EQ(refusal([&] { fetch("/loop"); }), "无法连接网页：Exceeded 10 redirects.");
  EXPECT_EQ(refused.connections(), 0);
}

TEST_F(WebTools, TheDialledAddressIsCheckedWhenTheNameAnswersDifferently) {
  RefusedListener refused;
  std::atomic<int> lookups{0};
  // Public for the guard's look-up, this machine for every later one.
  test_hooks::set_resolver([&](const std::string& host, int) {
    std::vector<IpAddress> out;
    if (host == "rebind.test") {
      out = {*parse_ip(lookups.fetch_add(1) == 0 ? "93.184.216.34" : "127.0.0.2")};
    }
    return out;
  });
  const std::string url = "http://rebind.test:" + std::to_string(refused.port()) + "/";
  EXPECT_EQ(refusal([&] { fetch_url(url); }), REFUSED_ADDRESS_TEXT);
  EXPECT_GE(lookups.load(), 2);
  EXPECT_EQ(refused.connections(), 0);
}

class WebSearch : public WebTools {
 protected:
  void SetUp() override {
    WebTools::SetUp();
    setenv("QUILLMOOR_SEARCH_URL", web.url("/search").c_str(), 1);
    web.server().Get("/search", [this](const httplib::Request& req, httplib::Response& res) {
      format = req.get_param_value("format");
      query = req.get_param_value("q");
      raw_query = req.target.substr(req.target.find('?') + 1);
      res.status = status;
      res.set_content(feed, "application/rss+xml");
    });
  }
  void TearDown() override { unsetenv("QUILLMOOR_SEARCH_URL"); }

  static std::string item(const std::string& title, const std::string& link,
                          const std::string& description) {
    return "<item><title>" + title + "</title><link>" + link + "</link><description>" +
           description + "</description></item>";
  }
  static std::string rss(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>r"
           "</title>" +
           items + "</channel></rss>";
  }

  std::string feed = rss("");
  int status = 200;
  std::string format, query, raw_query;
};

TEST_F(WebSearch, SendsTheCleanedQueryAndNumbersKeptItems) {
  std::string items;
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    items += item("T &amp;amp; " + n, i == 2 ? "" : " https://e.test/" + n + " ",
                  "&lt;b&gt;S" + n + "&lt;/b&gt;  text");
  }
  feed = rss(items);
  const std::string out = search_web("  a\tb\n c/中 ");
  EXPECT_EQ(format, "rss");
  EXPECT_EQ(query, "a b c/中");
  EXPECT_EQ(raw_query, "format=rss&q=a+b+c%2F%E4%B8%AD");
  std::string want = "网页搜索“a b c/中”结果：\n\n";
  const int kept[] = {1, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 7; ++i) {
    const std::string n = std::to_string(kept[i]);
    if (i > 0) want += "\n\n";
    want += std::to_string(i + 1) + ". T & " + n + "\n网址：https://e.test/" + n + "\n摘要：S" + n +
            " text";
  }
  EXPECT_EQ(out, want);
}

TEST_F(WebSearch, AnswersWithoutResultsAndRefusesBadAnswers) {
  EXPECT_EQ(search_web("nothing"), "网页搜索“nothing”暂未找到结果。");
  EXPECT_EQ(refusal([] { search_web(" \n\t "); }), "网页搜索关键词不能为空");
  search_web(std::string(250, 'q'));
  EXPECT_EQ(query, std::string(200, 'q'));

  feed = rss(item("t", "https://e.test", std::string(500, 's')) + item("u", "l", ""));
  EXPECT_EQ(search_web("x"), "网页搜索“x”结果：\n\n1. t\n网址：https://e.test\n摘要：" +
                                 std::string(420, 's') + "\n\n2. u\n网址：l\n摘要：");
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"not xml at all", "网页搜索返回格式异常"},
      {std::string(MAX_SEARCH_BODY_BYTES + 1, ' '), "网页搜索结果过大"},
  };
  for (const auto& [body, want] : bad) {
    feed = body;
    EXPECT_EQ(refusal([] { search_web("x"); }), want);
  }
  feed = rss("");
  status = 503;
  EXPECT_EQ(refusal([] { search_web("x"); }), "网页搜索失败（HTTP 503）");
}

TEST_F(WebSearch, EntitiesOfTheFeedAreNeverExpanded) {
  feed =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"EXPANDED\">"
      "<!ENTITY ext SYSTEM \"file:///etc/hostname\">]><rss><channel>" +
      item("a&x;&ext;b", "https://e.test", "") + "</channel></rss>";
  EXPECT_EQ(search_web("x"), "网页搜索“x”结果：\n\n1. ab\n网址：https://e.test\n摘要：");
}

TEST(ToolDispatch, RoutesByTypeAndGuardsTheWebTools) {
  const json::value off = {{"agent", {{"workspace_root", ""}, {"enable_web_tools", false}}}};
  const std::vector<std::pair<json::value, std::string>> cases = {
      {{{"type", "search_web"}, {"query", "x"}}, "网页搜索工具尚未在小Quillmoor设置中启用"},
      {{{"type", "fetch_url"}, {"url", "http://8.8.8.8"}},
       "网页读取工具尚未在小Quillmoor设置中启用"},
      {{{"type", "create_task"}}, "不支持的小Quillmoor工具"},
      {{{"type", "list_workspace"}}, "请先在小Quillmoor设置中指定工具工作区"},
  };
  for (const auto& [action, want] : cases) {
    EXPECT_EQ(refusal([&] { execute_read_only_tool(action, off); }), want) << action;
  }
  const json::value on = {{"agent", {{"enable_web_tools", true}}}};
  EXPECT_EQ(
      refusal([&] {
        execute_read_only_tool(json::value{{"type", "fetch_url"}, {"url", "http://10.0.0.1"}}, on);
      }),
      REFUSED_ADDRESS_TEXT);
  EXPECT_EQ(refusal([&] {
              execute_read_only_tool(json::value{{"type", "list_workspace"}}, 5);
            }),
            "请先在小Quillmoor设置中指定工具工作区");
}

}  // namespace
}  // namespace quillmoor::tools
