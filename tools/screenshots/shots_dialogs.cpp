// Screenshots of the privacy, notice, upgrade and download dialogs, made as
// the login window makes them. From their making to their end they see an
// empty settings store that keeps nothing: the pictures never depend on the
// settings of whoever runs the program, and closing a dialog (which saves a
// choice) never changes them.
#include "tools/screenshots/shot_list.h"

#include "platform/hive.h"
#include "ui/dialogs/download_dialog.h"
#include "ui/dialogs/download_presenter.h"
#include "ui/dialogs/notice_dialog.h"
#include "ui/dialogs/privacy_dialog.h"
#include "ui/dialogs/upgrade_dialog.h"

namespace vt::shots {

namespace {

using namespace vt::ui;

// A store without values that keeps nothing.
class EmptySettings final : public platform::Hive {
public:
    uint32_t read(const std::string&, const std::string&, platform::HiveValue&) override { return 2; }
    uint32_t write(const std::string&, const std::string&, const platform::HiveValue&) override { return 5; }
    uint32_t remove(const std::string&, const std::string&) override { return 2; }
    uint32_t list(const std::string&, std::vector<platform::HiveEntry>& out) override
    {
        out.clear();
        return 0;
    }
};

template <class Make>
std::unique_ptr<QWidget> withEmptySettings(Make make)
{
    static EmptySettings empty;
    platform::setHive(&empty);
    std::unique_ptr<QWidget> widget = make();
    QObject::connect(widget.get(), &QObject::destroyed, [] { platform::setHive(nullptr); });
    return widget;
}

// A download at a fixed point, as the dialog polls it.
class FixedDownload final : public DownloadSource {
public:
    explicit FixedDownload(uint32_t percent) : percent_(percent) {}
    bool busy() const override { return true; }
    uint32_t progress() const override { return percent_; }
    uint32_t lastResult() const override { return 0; }
    uint32_t lastStatus() const override { return 0; }

private:
    uint32_t percent_;
};

UpgradeInfo offer(bool force)
{
    UpgradeInfo info;
    info.currentVersion = "1.4.2";
    info.newVersion = "1.5.0";
    info.releaseNote =
        "1. Connects faster after the computer wakes up\r\n2. The log timeline shows the time of each step\r\n"
        "3. Fixes a rare disconnect when the network changes";
    info.newer = true;
    info.force = force;
    return info;
}

std::unique_ptr<QWidget> downloadAt(bool force)
{
    static FixedDownload source(42);
    return withEmptySettings([force] {
        auto dialog = std::make_unique<CDlgDownloading>(source, QStringLiteral("1.5.0"), force);
        dialog->poll();
        return dialog;
    });
}

}  // namespace

void addDialogShots(ShotList& shots)
{
    shots.push_back({QStringLiteral("dialog-privacy"), [](const ShotContext&) {
                         return withEmptySettings([] { return std::make_unique<CPrivacyPolicyDlg>("20240315"); });
                     }});
    shots.push_back({QStringLiteral("dialog-598-notice"), [](const ShotContext&) {
                         OrchNotice notice;
                         notice.id = "shot";
                         notice.type = notice.templ = "upgrade";
                         notice.startTime = 1700000000000;
                         notice.endTime = 1700007200000;
                         notice.currentTime = 1699990000000;
                         notice.state = "pending";
                         return withEmptySettings([&] { return std::make_unique<CDlgOrchUpgradeNotice>(notice, 0); });
                     }});
    shots.push_back({QStringLiteral("dialog-195-upgrade"), [](const ShotContext&) {
                         return withEmptySettings([] { return std::make_unique<CCheckUpgradeDlg>(offer(false)); });
                     }});
    shots.push_back({QStringLiteral("dialog-195-upgrade-forced"), [](const ShotContext&) {
                         return withEmptySettings([] { return std::make_unique<CCheckUpgradeDlg>(offer(true)); });
                     }});
    shots.push_back({QStringLiteral("dialog-565-download"), [](const ShotContext&) { return downloadAt(false); }});
    shots.push_back(
        {QStringLiteral("dialog-565-download-forced"), [](const ShotContext&) { return downloadAt(true); }});
}

}  // namespace vt::shots
