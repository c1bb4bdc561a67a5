// NetworkManager's notices of a changed network state (StateChanged on the
// system D-Bus), the desktop's counterpart of a connectivity change: each
// one asks the session events for the network-change reaction, beside the
// address watch. Without NetworkManager nothing arrives and the address
// watch alone tells.
//
// Threads: made, started and stopped on the GUI thread; the callback runs
// there and must not block.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace vt::ui {

class NetworkManagerWatch final : public QObject {
    Q_OBJECT
public:
    explicit NetworkManagerWatch(QObject* parent = nullptr);
    ~NetworkManagerWatch() override;

    // True once the signal is followed.
    bool start(std::function<void()> onChange);
    void stop();

private slots:
    void stateChanged(uint state);

private:
    QString connectionName_;
    std::function<void()> onChange_;
    bool started_ = false;
};

}  // namespace vt::ui
