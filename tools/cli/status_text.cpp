/*
 * Turns status numbers into terminal text: failure codes into sentences, connection steps into
 * names, and byte counts and rates into binary units. RateMeter keeps the previous counter sample
 * and divides each new sample's growth by the seconds between them.
 */
#include "tools/cli/status_text.h"

#include "core/string_table.h"
#include "core/text.h"
#include "platform/error_text.h"

namespace vt::cli {

// Other codes get the platform's remote-access text, or an empty string when it has none.
std::string failureSentence(uint32_t code)
{
    // 24551 and 24557: the datapath service (with its driver) does not answer.
    if (code == 24551 || code == 24557)
        return NumberedText(206);
    return platform::remoteAccessErrorText(code).value_or(std::string());
}

std::string stepName(int32_t step)
{
    switch (step) {
    case 0:
        return "disconnected";
    case 1:
        return "connected";
    case 2:
        return "connecting";
    case 3:
        return "disconnecting";
    default:
        return format("step %d", step);
    }
}

namespace {

std::string scaled(double value, const char* suffix)
{
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    size_t unit = 0;
    // Division stops at PiB. For example, 1536 is divided once to 1.5 and prints "1.5 KiB".
    while (value >= 1024.0 && unit + 1 < sizeof kUnits / sizeof *kUnits) {
        value /= 1024.0;
        ++unit;
    }
    // Values under 1024 are whole bytes, so they print with no decimal.
    if (unit == 0)
        return format("%.0f %s%s", value, kUnits[unit], suffix);
    // 1023.96 KiB would print as "1024.0 KiB": show it as the next unit.
    if (value >= 1023.95 && unit + 1 < sizeof kUnits / sizeof *kUnits)
        return format("1.0 %s%s", kUnits[unit + 1], suffix);
    return format("%.1f %s%s", value, kUnits[unit], suffix);
}

} // namespace

std::string humanBytes(int64_t bytes)
{
    // Negative counts print as 0 B.
    return scaled(bytes < 0 ? 0.0 : static_cast<double>(bytes), "");
}

std::string humanRate(double bytesPerSecond)
{
    return scaled(bytesPerSecond < 0 ? 0.0 : bytesPerSecond, "/s");
}

std::optional<RateMeter::Rates> RateMeter::sample(double seconds, int64_t sent, int64_t received)
{
    std::optional<Rates> rates;
    const double elapsed = seconds - seconds_;
    // There is no rate on the first sample, when time has not advanced, or when a counter went
    // down. The sample still becomes the new baseline. For example, 1000 bytes sent at 10 s and
    // then 3000 at 12 s gives 1000 B/s.
    if (have_ && elapsed > 0 && sent >= sent_ && received >= received_)
        rates = Rates{static_cast<double>(sent - sent_) / elapsed, static_cast<double>(received - received_) / elapsed};
    have_ = true;
    seconds_ = seconds;
    sent_ = sent;
    received_ = received;
    return rates;
}

} // namespace vt::cli
