// The login window's handling of an upgrade offered during a login, without
// widgets: the decision, the upgrade dialog's choice, the installer already
// on disk or its download with the download dialog, the answer to the login
// sequence, and the installer's hand-off to the system's package installer.
// The dialogs are reached through UpgradeDialogs (Qt windows in the client,
// scripted ones in tests).
//
// Threads: GUI thread, except runInstaller() (a worker: it waits for the
// package manager). The download runs on workers of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orch/http_client.h"
#include "ui/dialogs/download_presenter.h"
#include "ui/dialogs/upgrade_presenter.h"

namespace vt {
namespace platform {
class Thread;
}
}  // namespace vt

namespace vt::ui {

struct DownloadEnd {
    int result = 2;  // 1: complete with status 200
    bool cancelledByUser = false;
};

class UpgradeDialogs {
public:
    virtual ~UpgradeDialogs() = default;
    virtual UpgradeChoice showUpgrade(const UpgradeInfo& info) = 0;
    // Modal until the download dialog ends; `source` reports the download.
    virtual DownloadEnd showDownload(const DownloadSource& source, const UpgradeInfo& info) = 0;
};

struct HandoverAnswer {
    uint32_t answer = 0;               // 0: the login goes on; 1: it ends
    bool startInstallerTimer = false;  // the installer file is verified: start timer 1002
    std::string message;               // for the window to show, "" for none
    // What the upgrade decision found (the main window's update indicator)
    // and the upgrade dialog's result (0 when it was not shown).
    bool available = false;
    bool notSkipped = false;
    int choice = 0;
};

struct InstallerStart {
    bool started = false;  // handed to the package installer: the window closes
    uint32_t error = 0;
    // Text 1424, 1437 for a file that no longer matches its checksum, or why
    // the package was refused.
    std::string message;
};

class UpgradeHandoverFlow {
public:
    explicit UpgradeHandoverFlow(UpgradeDialogs& dialogs);
    // Sets the client's cancel flag and waits for the download workers.
    ~UpgradeHandoverFlow();

    HandoverAnswer handle(const UpgradeInfo* info, const std::function<void()>& beforeDialog = {});

    // Checks the installer file for the offer `accepted` and hands it to the
    // package installer. Blocks (worker only); touches no state of a flow.
    static InstallerStart runInstaller(const UpgradeInfo& accepted);
    // The same with the offer last accepted.
    InstallerStart runInstaller() const { return runInstaller(accepted_); }
    // The offer last accepted (empty before one).
    const UpgradeInfo& acceptedOffer() const { return accepted_; }

    void cancelDownload() { client_.setCancel(true); }
    CHttpClient& client() { return client_; }
    // A download worker still runs or the client is busy.
    bool downloading() const { return source_.busy(); }

private:
    // The client's read-outs, busy also while a worker has not yet begun.
    class WorkerSource final : public DownloadSource {
    public:
        explicit WorkerSource(UpgradeHandoverFlow& flow) : flow_(flow) {}
        bool busy() const override;
        uint32_t progress() const override { return flow_.client_.progress(); }
        uint32_t lastResult() const override { return flow_.client_.lastResult(); }
        uint32_t lastStatus() const override { return flow_.client_.lastStatus(); }

    private:
        UpgradeHandoverFlow& flow_;
    };

    HandoverAnswer download(const UpgradeInfo& info);

    UpgradeDialogs& dialogs_;
    CHttpClient client_;
    WorkerSource source_{*this};
    std::vector<std::unique_ptr<platform::Thread>> workers_;
    UpgradeInfo accepted_;
};

}  // namespace vt::ui
