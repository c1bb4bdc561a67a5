// The helper's configuration files: no character of a user name, password
// or key can leave its value (pppd reads quoted words with backslash
// escapes; strongSwan gets the key as hexadecimal), and the default route
// goes through the tunnel only when asked.
#include "tools/tunneld/config_files.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vt::tunneld;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

bool hasLine(const std::string& text, const std::string& line)
{
    for (const std::string& each : lines(text)) {
        if (each == line)
            return true;
    }
    return false;
}

TEST(TunnelConfigFiles, ValuesStayInsideTheirWords)
{
    TunnelConfig config;
    config.entry = "PEXLIN";
    config.gatewayIp = "192.0.2.7";
    config.folder = "/run/veltrane-tunneld/sessions/PEXLIN-1";
    config.user = "ali ce";
    config.password = "p\"w\\d #x\" debug";
    config.preSharedKey = "k\"}\nsecrets{";
    const std::string ppp = pppOptions(config);
    EXPECT_TRUE(hasLine(ppp, "name \"ali ce\""));
    EXPECT_TRUE(hasLine(ppp, "password \"p\\\"w\\\\d #x\\\" debug\""));
    EXPECT_FALSE(hasLine(ppp, "debug"));
    EXPECT_TRUE(hasLine(ppp, "ifname PEXLIN"));
    EXPECT_TRUE(hasLine(ppp, "nodefaultroute"));
    EXPECT_FALSE(hasLine(ppp, "defaultroute"));

    const std::string swanctl = swanctlConnection(config);
    EXPECT_TRUE(hasLine(swanctl, "    secret = 0x6b227d0a736563726574737b"));
    EXPECT_EQ(swanctl.find("secrets{"), std::string::npos);
    EXPECT_TRUE(hasLine(swanctl, "        mode = transport"));
    EXPECT_TRUE(hasLine(swanctl, "        local_ts = dynamic[udp/1701]"));
    // The user name and password live only in the root-only ppp options.
    for (const std::string& other : {xl2tpdSettings(config), charonSettings(config), swanctl}) {
        EXPECT_EQ(other.find("ali ce"), std::string::npos);
        EXPECT_EQ(other.find("debug"), std::string::npos);
    }

    config.defaultRoute = true;
    const std::string routed = pppOptions(config);
    EXPECT_TRUE(hasLine(routed, "defaultroute"));
    EXPECT_TRUE(hasLine(routed, "replacedefaultroute"));
    EXPECT_FALSE(hasLine(routed, "nodefaultroute"));
}

}  // namespace
