/*
 * Checks how addresses and networks are read, shown and matched, and which callers share a count.
 * Each table pairs an input with the text it must come back as, with nullptr where parsing must
 * fail, so parsing and writing are tested together.
 */
#include "bbs/defence/address.h"

#include <gtest/gtest.h>

namespace {

TEST(IpAddress, ParsesNumericAddressesOnlyAndMapsIPv4InIPv6) {
  struct Case {
    const char* text;
    const char* shown;  // nullptr: not an address
  };
  // In "::FFFF:7f00:1" the last two groups are 7f00 and 0001, the bytes 127, 0, 0, 1, so it is
  // IPv4 written in hex. The row with a trailing blank shows that the parser does no trimming; the
  // caller has to.
  const Case cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"::FFFF:7f00:1", "127.0.0.1"},
      {"2001:DB8::1", "2001:db8::1"},
      {"::1", "::1"},
      {"10.0.0.256", nullptr},
      {"localhost", nullptr},
      {"10.0.0.1 ", nullptr},
      {"", nullptr},
      {"fe80::1%eth0", nullptr},
      {"1111:2222:3333:4444:5555:6666:7777:8888:9999", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<IpAddress> address = parseIpAddress(c.text);
    if (c.shown == nullptr) {
      EXPECT_FALSE(address) << c.text;
    } else {
      ASSERT_TRUE(address) << c.text;
      EXPECT_EQ(ipAddressText(*address), c.shown);
    }
  }
  // Equality of addresses includes the v4 flag, so a mapped address matches its plain form only if
  // the flag is set.
  EXPECT_TRUE(parseIpAddress("::ffff:10.0.0.1")->v4);
}

TEST(Network, ParsesBitsClearsTheRestAndContainsItsAddresses) {
  struct Case {
    const char* text;
    const char* shown;  // nullptr: malformed
  };
  // For /35 the first two groups take 32 bits and 3 are left for the third: ffff keeps its top
  // three bits and becomes e000.
  const Case cases[] = {
      {"10.1.2.3/8", "10.0.0.0/8"},
      {"10.1.2.3/32", "10.1.2.3"},
      {"10.1.2.3/0", "0.0.0.0/0"},
      {"10.1.2.3/33", nullptr},
      {"10.1.2.3/", nullptr},
      {"10.1.2.3/08", nullptr},
      {"10.1.2.3/-1", nullptr},
      {"2001:db8:1:2:3::/64", "2001:db8:1:2::/64"},
      {"2001:db8::1/129", nullptr},
      {"2001:db8:ffff::/35", "2001:db8:e000::/35"},
  };
  for (const Case& c : cases) {
    std::optional<Network> network = parseNetwork(c.text);
    if (c.shown == nullptr) {
      EXPECT_FALSE(network) << c.text;
    } else {
      ASSERT_TRUE(network) << c.text;
      EXPECT_EQ(networkText(*network), c.shown);
    }
  }
  Network eight = *parseNetwork("10.0.0.0/8");
  EXPECT_TRUE(eight.contains(*parseIpAddress("10.255.0.1")));
  EXPECT_TRUE(eight.contains(*parseIpAddress("::ffff:10.9.9.9")));
  EXPECT_FALSE(eight.contains(*parseIpAddress("11.0.0.1")));
  EXPECT_FALSE(eight.contains(*parseIpAddress("a00::1")));  // the same bits, but IPv6
  // With 0 bits nothing is compared, so every IPv4 address is inside.
  EXPECT_TRUE(parseNetwork("0.0.0.0/0")->contains(*parseIpAddress("1.2.3.4")));
}

TEST(AddressGroup, IPv4PerAddressIPv6PerSlash64) {
  EXPECT_EQ(groupKey("10.0.0.1"), "10.0.0.1");
  EXPECT_EQ(groupKey("::ffff:10.0.0.1"), "10.0.0.1");
  EXPECT_NE(groupKey("10.0.0.1"), groupKey("10.0.0.2"));
  // The first four groups make up the 64 bits, so 2001:db8:0:7 is the key and whatever follows in
  // the address is dropped.
  EXPECT_EQ(groupKey("2001:db8:0:7::1"), "2001:db8:0:7::/64");
  EXPECT_EQ(groupKey("2001:db8:0:7:ffff::9"), groupKey("2001:db8:0:7::1"));
  EXPECT_NE(groupKey("2001:db8:0:8::1"), groupKey("2001:db8:0:7::1"));
  EXPECT_EQ(groupKey(""), "");
}

}  // namespace
