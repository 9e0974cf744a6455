/*
 * Checks that the official manifest address passes the launcher's own source-address rule, uses
 * https and ends in the expected path.
 */
#include "base/text_rules.h"
#include "store/official_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(OfficialSource, IsASourceAddressOfTheLauncherManifest) {
    const std::string address = vostrel::officialManifestAddress();
    EXPECT_TRUE(vostrel::isSourceAddress(address)) << address;
    EXPECT_EQ(address.rfind("https://", 0), 0u);
    const std::string path = "/vostrel/launcher.json";
    // With a shorter address the unsigned subtraction below would wrap.
    ASSERT_GT(address.size(), path.size());
    EXPECT_EQ(address.substr(address.size() - path.size()), path);
}
