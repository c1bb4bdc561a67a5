/*
 * Turns a download source's read-outs into the download dialog's texts and bar position, and
 * decides when the dialog ends. The constructor fills the view once. Each tick() then reads the
 * source: the bar follows progress while the source is busy, the first idle poll shows completion,
 * and the next poll returns the end code. cancel() ends the dialog at once, and every later tick()
 * returns nothing.
 */
#include "ui/dialogs/download_presenter.h"

#include <algorithm>

#include "core/client_log.h"
#include "orch/http_client.h"
#include "ui/dialogs/dialog_texts.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrRequestFailed = 250;

}  // namespace

bool HttpDownloadSource::busy() const { return client_.busy(); }
uint32_t HttpDownloadSource::progress() const { return client_.progress(); }
uint32_t HttpDownloadSource::lastResult() const { return client_.lastResult(); }
uint32_t HttpDownloadSource::lastStatus() const { return client_.lastStatus(); }

DownloadPresenter::DownloadPresenter(const DownloadSource& source, const std::string& newVersion, bool force)
    : source_(source)
{
    view_.heading = NumberedTextFormat(1556, newVersion.c_str());
    view_.note = NumberedText(1559);
    view_.cancel = NumberedText(1561);
    view_.cancelShown = view_.closeButton = !force;
    showPercent(0);
}

void DownloadPresenter::showPercent(uint32_t percent)
{
    // Clamped so that a source reporting, say, 130 still shows 100.
    percent = std::min<uint32_t>(percent, 100);
    view_.position = static_cast<int>(percent);
    view_.percent = NumberedTextFormat(1560, percent);
}

std::optional<int> DownloadPresenter::tick()
{
    if (ended_)
        return std::nullopt;
    // finished_ was set by the previous poll, so the completed bar has been shown for one poll
    // before the result is read.
    if (finished_) {
        ended_ = true;
        const uint32_t result = source_.lastResult();
        const uint32_t status = source_.lastStatus();
        if (result == 0 && status == 200)
            return 1;
        ClientLog::writeResourceFormat(LogLevel::Error, kStrRequestFailed, result, status);
        return 2;
    }
    if (source_.busy()) {
        showPercent(source_.progress());
        return std::nullopt;
    }
    view_.position = 100;
    view_.percent = NumberedText(1562);
    view_.cancelShown = false;
    finished_ = true;
    return std::nullopt;
}

int DownloadPresenter::cancel()
{
    cancelled_ = ended_ = true;
    return 2;
}

}  // namespace vt::ui
