// The user's region and language identifier, as the error-text cache
// compares them, from the locale the environment names.
#include "platform/user_locale.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

using namespace vt;

TEST(UserLocale, RegionAndLanguageOfTheMessagesLocale)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* geoName;
        uint16_t langId;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", "", "", "CN", 0x0804},
        {"", "zh_TW.UTF-8", "en_US.UTF-8", "TW", 0x0404},  // LC_MESSAGES before LANG
        {"", "", "en_US.UTF-8", "US", 0x0409},
        {"en_GB.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "GB", 0x0809},  // LC_ALL first
        {"", "", "de_AT", "AT", 0x0C07},
        {"", "", "de_DE.UTF-8@euro", "DE", 0x0407},
        {"", "", "fr_FR", "FR", 0x040C},
        {"", "", "ja_JP.eucJP", "JP", 0x0411},
        {"", "", "en_ZA.UTF-8", "ZA", 0x0409},  // a territory without its own identifier: the default one
        {"", "", "zh-Hans", "", 0x0004},       // a script is no region
        {"", "", "C.UTF-8", "", 0x0409},
        {"", "", "POSIX", "", 0x0409},
        {"", "", "", "", 0x0409},         // nothing set: the C locale
        {"", "", "tlh_XX", "XX", 0x0C00},  // an unknown language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcMessages + "|" + c.lang);
        test::ScopedEnv env;
        env.set("LC_ALL", c.lcAll);
        env.set("LC_MESSAGES", c.lcMessages);
        env.set("LANG", c.lang);
        const platform::UserLocale locale = platform::userLocale();
        EXPECT_EQ(locale.geoName, c.geoName);
        EXPECT_EQ(locale.langId, c.langId);
    }
}
