// What the download dialog shows and when it ends, without widgets. The
// dialog polls a download source every 500 ms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt {
class CHttpClient;
}

namespace vt::ui {

// Control numbers of the download dialog.
inline constexpr int kDownloadHeading = 1399;  // 1556 with the version, bold, centred
inline constexpr int kDownloadNote = 1400;     // 1559
inline constexpr int kDownloadPercent = 1401;  // 1560 with the percentage, then 1562; centred
inline constexpr int kDownloadBar = 1140;
inline constexpr int kDownloadCancel = 2;      // 1561; not in a forced upgrade
inline constexpr uint32_t kDownloadTrackColor = 0xB6B6B6;
inline constexpr uint32_t kDownloadGradientFrom = 0xFFCF35;
inline constexpr uint32_t kDownloadGradientTo = 0xFF9A07;
inline constexpr int kDownloadBarRadius = 5;

// The read-outs of a download in progress.
class DownloadSource {
public:
    virtual ~DownloadSource() = default;
    virtual bool busy() const = 0;
    virtual uint32_t progress() const = 0;  // percent
    virtual uint32_t lastResult() const = 0;
    virtual uint32_t lastStatus() const = 0;
};

// An HTTP client's read-outs.
class HttpDownloadSource final : public DownloadSource {
public:
    explicit HttpDownloadSource(const CHttpClient& client) : client_(client) {}
    bool busy() const override;
    uint32_t progress() const override;
    uint32_t lastResult() const override;
    uint32_t lastStatus() const override;

private:
    const CHttpClient& client_;
};

struct DownloadView {
    std::string heading, note, percent, cancel;
    int position = 0;  // of the bar, 0 to 100
    bool cancelShown = true;
    bool closeButton = true;  // the caption's close button: not when forced
};

class DownloadPresenter {
public:
    DownloadPresenter(const DownloadSource& source, const std::string& newVersion, bool force);

    const DownloadView& view() const { return view_; }

    // One poll: while busy the bar follows the progress; the first poll
    // that finds the download over shows it complete; the poll after that
    // ends the dialog: 1 for result 0 with status 200, else 2 (logged with
    // text 250).
    std::optional<int> tick();
    // The cancel button (and the close button): the dialog ends with 2; the
    // download goes on.
    int cancel();

    bool cancelledByUser() const { return cancelled_; }
    bool finished() const { return finished_; }

private:
    void showPercent(uint32_t percent);

    const DownloadSource& source_;
    DownloadView view_;
    bool finished_ = false, cancelled_ = false, ended_ = false;
};

}  // namespace vt::ui
