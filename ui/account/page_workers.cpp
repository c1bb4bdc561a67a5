/*
 * Starts each page worker on its own thread. Each worker holds a shared copy of the message target
 * and of the running counter, so the target lives on until the page and every worker have let go.
 * Handlers registered through on() are listed in ids_ so the destructor can remove them.
 */
#include "ui/account/page_workers.h"

#include "core/client_log.h"
#include "platform/thread.h"
#include "ui/shell/qt_message_target.h"

namespace vt::ui {

// The deleter uses deleteLater because the last copy may be dropped on a worker thread, and
// deleteLater hands the deletion to the target's own thread.
PageWorkers::PageWorkers()
    : target_(new QtMessageTarget(), [](QtMessageTarget* target) { target->deleteLater(); }),
      running_(std::make_shared<std::atomic<int>>(0))
{
}

PageWorkers::~PageWorkers()
{
    // The page's handlers go with it; a result that arrives later is dropped.
    for (const uint32_t id : ids_)
        target_->off(id);
}

void PageWorkers::on(uint32_t id, std::function<void(platform::Message&)> handler)
{
    target_->on(id, std::move(handler));
    ids_.push_back(id);
}

bool PageWorkers::start(const char* name, std::function<uint32_t(platform::MessageTarget*)> body)
{
    uint32_t error = 0;
    // The count goes up before the thread exists, so busy() is already true while it launches; it
    // is undone below when the start fails.
    running_->fetch_add(1);
    auto thread = platform::threads().start(
        name,
        [target = target_, running = running_, body = std::move(body)] {
            const uint32_t code = body(target.get());
            running->fetch_sub(1);
            return code;
        },
        error);
    if (!thread) {
        running_->fetch_sub(1);
        ClientLog::writeFormatDebug("The %s worker could not start, error code:%u", name, error);
        return false;
    }
    return true;  // the thread runs on by itself
}

}  // namespace vt::ui
