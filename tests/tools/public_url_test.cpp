// The public-address guard: the address classes, the spellings an address can hide
// behind, and what the host resolves to.
#include "tools/public_url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/user_error.h"
#include "tools/address_classes.h"

namespace quillmoor::tools {
namespace {

std::string refusal(std::string_view url) {
  try {
    validate_public_url(url);
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

TEST(AddressClasses, RefusesEveryNonPublicClass) {
  const std::vector<std::pair<const char*, bool>> cases = {
      // IPv4: private, loopback, link-local, multicast, reserved, unspecified
      {"0.0.0.0", true},
      {"0.1.2.3", true},
      {"10.1.2.3", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"169.254.1.1", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"192.0.0.1", true},
      {"192.0.0.9", false},
      {"192.0.0.10", false},
      {"192.0.0.170", true},
      {"192.0.0.171", true},
      {"192.0.2.1", true},
      {"192.168.1.1", true},
      {"198.18.0.5", true},
      {"198.19.255.255", true},
      {"198.20.0.1", false},
      {"198.51.100.7", true},
      {"203.0.113.9", true},
      {"224.0.0.1", true},
      {"239.255.255.255", true},
      {"240.0.0.1", true},
      {"255.255.255.255", true},
      {"100.64.0.1", false},
      {"8.8.8.8", false},
      {"93.184.216.34", false},
      // IPv6
      {"::", true},
      {"::1", true},
      {"64:ff9b:1::1", true},
      {"64:ff9b::808:808", true},
      {"100::1", true},
      {"2001::1", true},
      {"2001:1::1", false},
      {"2001:4:112::1", false},
      {"2001:db8::1", true},
      {"2002::1", true},
      {"fc00::1", true},
      {"fd12:3456::1", true},
      {"fe80::1", true},
      {"fec0::1", true},
      {"ff02::1", true},
      {"4000::1", true},
      {"fe00::1", true},
      {"2606:4700:4700::1111", false},
      // IPv4-mapped: judged as the IPv4 address
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.0.0.1", true},
      {"::ffff:8.8.8.8", false},
  };
  for (const auto& [text, refused] : cases) {
    const auto address = parse_ip(text);
    ASSERT_TRUE(address.has_value()) << text;
    EXPECT_EQ(is_refused_address(*address), refused) << text;
  }
}

TEST(PublicUrl, RefusesSchemesAccountsAndEverySpellingOfALocalHost) {
  const std::string invalid = "只支持有效的 HTTP 或 HTTPS 地址";
  const std::string local = REFUSED_ADDRESS_TEXT;
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"ftp://8.8.8.8/file", invalid},
      {"www", invalid},
      {"http://", invalid},
      {"  HTTPS://8.8.8.8/page  ", ""},
      {"http://user:secret@8.8.8.8/", "不允许在网址中携带账号信息"},
      {"http://user@8.8.8.8/", "不允许在网址中携带账号信息"},
      {"http://localhost/", local},
      {"http://LOCALHOST:8080/", local},
      {"http://127.0.0.1/", local},
      {"http://10.1.2.3/", local},
      {"http://192.168.1.1/", local},
      {"http://169.254.1.1/", local},
      {"http://[::1]/", local},
      {"http://[::ffff:127.0.0.1]/", local},
      {"http://[::ffff:7f00:1]/", local},
      {"http://[fe80::1]/", local},
      {"http://2130706433/", local},  // decimal
      {"http://0177.0.0.1/", local},  // octal
      {"http://0x7f000001/", local},  // hexadecimal
      {"http://0x7f.0.0.1/", local},  // mixed
      {"http://0/", local},
      {"http://[::]/", local},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(refusal(url), want) << url;
  EXPECT_EQ(validate_public_url("  HTTPS://8.8.8.8/page  "), "HTTPS://8.8.8.8/page");
}

class ResolvedHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
      unsetenv(name);
    }
    test_hooks::set_resolver([](const std::string& host, int) {
      std::vector<IpAddress> out;
      if (host == "mixed.test") out = {*parse_ip("8.8.8.8"), *parse_ip("10.0.0.1")};
      if (host == "fake.test") out = {*parse_ip("198.18.0.5")};
      if (host == "v6.test") out = {*parse_ip("2606:4700:4700::1111"), *parse_ip("fd00::1")};
      if (host == "public.test") out = {*parse_ip("93.184.216.34")};
      return out;
    });
  }
  void TearDown() override {
    test_hooks::set_resolver({});
    unsetenv("HTTPS_PROXY");
  }
};

TEST_F(ResolvedHosts, OneRefusedAddressRefusesTheHost) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"https://mixed.test/", REFUSED_ADDRESS_TEXT}, {"https://v6.test/", REFUSED_ADDRESS_TEXT},
      {"https://fake.test/", REFUSED_ADDRESS_TEXT},  {"https://public.test/", ""},
      {"https://nothing.test/", "无法解析网页地址"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(refusal(url), want) << url;
}

TEST_F(ResolvedHosts, FakeIpRangePassesOnlyBehindAProxyForTheScheme) {
  setenv("HTTPS_PROXY", "http://127.0.0.1:7890", 1);
  EXPECT_EQ(refusal("https://fake.test/"), "");
  EXPECT_EQ(refusal("http://fake.test/"), REFUSED_ADDRESS_TEXT);
  EXPECT_EQ(refusal("https://mixed.test/"), REFUSED_ADDRESS_TEXT);
}

}  // namespace
}  // namespace quillmoor::tools
