#include "ui/shell/qt_message_target.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <memory>

namespace vt::ui {

QtMessageTarget::QtMessageTarget(QObject* parent) : QObject(parent) {}

QtMessageTarget::~QtMessageTarget() = default;

void QtMessageTarget::on(uint32_t id, Handler handler) { handlers_[id] = std::move(handler); }

void QtMessageTarget::off(uint32_t id) { handlers_.erase(id); }

void QtMessageTarget::deliver(platform::Message& message)
{
    const auto found = handlers_.find(message.id);
    if (found == handlers_.end())
        return;
    // A copy, so that a handler may replace or remove its own registration.
    Handler handler = found->second;
    handler(message);
}

void QtMessageTarget::post(platform::Message message)
{
    // Qt discards the queued call when `this` is destroyed before it runs;
    // the guard also covers a target deleted while the call is dispatched.
    QPointer<QtMessageTarget> guard(this);
    auto owned = std::make_shared<platform::Message>(std::move(message));
    QMetaObject::invokeMethod(
        this,
        [guard, owned] {
            if (guard)
                guard->deliver(*owned);
        },
        Qt::QueuedConnection);
}

void QtMessageTarget::send(platform::Message message)
{
    if (QThread::currentThread() == thread()) {
        deliver(message);
        return;
    }
    QPointer<QtMessageTarget> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard, &message] {
            if (guard)
                guard->deliver(message);
        },
        Qt::BlockingQueuedConnection);
}

}  // namespace vt::ui
