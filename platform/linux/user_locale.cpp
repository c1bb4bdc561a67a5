// Linux side of the user locale: the locale of the first non-empty of
// LC_ALL, LC_MESSAGES and LANG ("language[_territory][.codeset][@modifier]").
// Its territory is the region name; language and territory map onto the
// Windows language identifier.
#include "platform/user_locale.h"

#include <cstdlib>
#include <string_view>

namespace vt::platform {

namespace {

constexpr uint16_t makeLangId(uint16_t primary, uint16_t sub)
{
    return static_cast<uint16_t>((sub << 10) | primary);
}

constexpr uint16_t kSubDefault = 1;
// LANG_NEUTRAL with SUBLANG_CUSTOM_DEFAULT: what Windows reports for a
// locale it has no identifier for.
constexpr uint16_t kCustomDefault = makeLangId(0x00, 0x03);
constexpr uint16_t kEnglishUs = 0x0409;

struct PrimaryLanguage {
    std::string_view code;
    uint16_t primary;
};

constexpr PrimaryLanguage kPrimaries[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"pl", 0x15},
    {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"vi", 0x2A}, {"ms", 0x3E},
};

// Language and territory pairs whose sub-language is not SUBLANG_DEFAULT.
struct Specific {
    std::string_view language;
    std::string_view territory;
    uint16_t langId;
};

constexpr Specific kSpecifics[] = {
    {"zh", "CN", 0x0804},   {"zh", "TW", 0x0404},   {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004}, {"zh", "MO", 0x1404},
    {"zh", "HANS", 0x0004}, {"zh", "HANT", 0x7C04}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409},   {"en", "IE", 0x1809},   {"en", "IN", 0x4009}, {"en", "SG", 0x4809}, {"de", "AT", 0x0C07},
    {"de", "CH", 0x0807},   {"fr", "BE", 0x080C},   {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"es", "ES", 0x0C0A},
    {"es", "MX", 0x080A},   {"pt", "PT", 0x0816},   {"nl", "BE", 0x0813},
};

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string_view messagesLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

uint16_t langIdOf(const std::string& language, const std::string& territory)
{
    if (language == "c" || language == "posix")
        return kEnglishUs;
    for (const Specific& specific : kSpecifics)
        if (specific.language == language && specific.territory == territory)
            return specific.langId;
    for (const PrimaryLanguage& entry : kPrimaries)
        if (entry.code == language)
            return makeLangId(entry.primary, kSubDefault);
    return kCustomDefault;
}

}  // namespace

UserLocale userLocale()
{
    std::string_view locale = messagesLocale();
    locale = locale.substr(0, locale.find_first_of(".@"));
    const size_t separator = locale.find_first_of("_-");
    const std::string language = lower(locale.substr(0, separator));
    const std::string territory =
        separator == std::string_view::npos ? std::string() : upper(locale.substr(separator + 1));

    UserLocale result;
    result.langId = langIdOf(language, territory);
    // Only a two-letter territory is a region name ("Hans" of "zh-Hans" is a script).
    if (territory.size() == 2)
        result.geoName = territory;
    return result;
}

}  // namespace vt::platform
