// The notice dialog's text: the notice's own words or the built-in upgrade
// texts, its times in the UI language, and the bold and blue passages
// marked in the upgrade texts.
#include <array>
#include <optional>

#include "core/string_table.h"
#include "core/text.h"
#include "updates/notices.h"
#include "updates/update_util.h"

namespace vt {

namespace {

constexpr uint32_t kStrTitleAtLogin = 1603;
constexpr uint32_t kStrTextAtLogin = 1604;
constexpr uint32_t kStrTitleUnavailable = 1632;
constexpr uint32_t kStrTextUnavailable = 1633;

void replaceAll(std::string& text, std::string_view what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Removes the four markers; the bold and blue spans run from the first
// opening marker to the first closing one (in the text without markers).
void applyMarkers(NoticeDialogContent& content)
{
    enum { BoldS, BoldE, BlueS, BlueE };
    static constexpr std::array<std::string_view, 4> kMarkers{"%boldS%", "%boldE%", "%BlueS%", "%BlueE%"};
    std::array<std::optional<size_t>, 4> first{};  // UTF-16 positions in the output
    std::string out;
    size_t units = 0;
    const std::string& text = content.text;
    for (size_t i = 0; i < text.size();) {
        bool marker = false;
        for (size_t m = 0; m < kMarkers.size(); ++m) {
            if (text.compare(i, kMarkers[m].size(), kMarkers[m]) == 0) {
                if (!first[m])
                    first[m] = units;
                i += kMarkers[m].size();
                marker = true;
                break;
            }
        }
        if (marker)
            continue;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += text[i++];
        // UTF-16 units: one per lead byte, two for a four-byte sequence.
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    auto span = [&](int open, int close) {
        if (first[open] && first[close] && *first[close] > *first[open])
            return TextSpan{*first[open], *first[close] - *first[open]};
        return TextSpan{};
    };
    content.bold = span(BoldS, BoldE);
    content.blue = span(BlueS, BlueE);
    content.text = std::move(out);
}

}  // namespace

std::string NoticeTimeText(int64_t millis, uint32_t language)
{
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    if (!updates_detail::LocalTimeOf(millis, t))
        return {};
    if (language == kLangChinese)
        return format("%d年%02d月%02d日，%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    return format("%s %02d, %d %02d:%02d", kMonths[t.tm_mon], t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min);
}

NoticeDialogContent BuildNoticeDialog(const OrchNotice& n, int flag, uint32_t language)
{
    const bool upgrade = n.templ == "upgrade";
    NoticeDialogContent content;
    if (!upgrade) {
        content.title = n.title;
        content.text = n.message;
    } else {
        content.title = NumberedText(flag == 1 ? kStrTitleUnavailable : kStrTitleAtLogin);
        content.text = NumberedText(flag == 1 ? kStrTextUnavailable : kStrTextAtLogin);
    }
    replaceAll(content.text, "${startTime}", NoticeTimeText(n.startTime, language));
    replaceAll(content.text, "${endTime}", NoticeTimeText(n.endTime, language));
    if (upgrade)
        applyMarkers(content);
    content.lineSpacingTwips = language == kLangChinese ? 300 : 240;
    return content;
}

}  // namespace vt
