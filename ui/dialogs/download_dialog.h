// CDlgDownloading: the installer download's progress. Polls the HTTP
// client every 500 ms; ends with 1 when the download completed with status
// 200, otherwise with 2. Its cancel button (hidden when the upgrade is
// forced) ends it with 2 without stopping the download.
//
// Threads: GUI thread only; the download runs on its own worker.
#pragma once

#include <QString>
#include <memory>

#include "ui/widgets/skin_dialog.h"

namespace vt {
class CHttpClient;
}

namespace vt::ui {

class DownloadPresenter;
class DownloadSource;
class CGradientProgressCtrl;
class CImageButton;

class CDlgDownloading final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 565;
    static constexpr int kPollTimer = 1000;
    static constexpr int kPollMs = 500;

    // `client` is the one the download worker uses; it must outlive the dialog.
    CDlgDownloading(const CHttpClient& client, const QString& newVersion, bool force, QWidget* parent = nullptr);
    // The same over any source of read-outs (it must outlive the dialog).
    CDlgDownloading(const DownloadSource& source, const QString& newVersion, bool force, QWidget* parent = nullptr);
    ~CDlgDownloading() override;

    const DownloadPresenter& presenter() const { return *presenter_; }
    bool cancelledByUser() const;
    CGradientProgressCtrl* progressBar() const { return bar_; }
    CImageButton* cancelButton() const { return cancel_; }
    // Labels 1399, 1400, 1401, or null.
    QWidget* label(int controlId) const;

    // One poll of the client (what the timer runs).
    void poll();
    // A close request of the desktop: as the close button (nothing when forced).
    void reject() override;

protected:
    void onCommand(int command) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CDlgDownloading(std::unique_ptr<DownloadSource> own, const DownloadSource* source, const QString& newVersion,
                    bool force, QWidget* parent);
    void render();
    void layoutControls();

    std::unique_ptr<DownloadSource> ownSource_;
    std::unique_ptr<DownloadPresenter> presenter_;
    CGradientProgressCtrl* bar_ = nullptr;
    CImageButton* cancel_ = nullptr;
    int timerId_ = 0;
};

}  // namespace vt::ui
