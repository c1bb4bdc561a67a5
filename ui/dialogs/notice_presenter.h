// What the notice dialog shows, and the login window's reaction to the
// notice results, without widgets.
#pragma once

#include <cstdint>
#include <string>

#include "updates/notices.h"

namespace vt::ui {

class NoticePresenter {
public:
    NoticePresenter(const OrchNotice& notice, int flag);

    const NoticeDialogContent& content() const { return content_; }
    const std::string& okText() const { return okText_; }  // text 1370
    const OrchNotice& notice() const { return notice_; }

    // OK or close: the notice's id is saved as "UpgradeNoteId" (once).
    void close();
    bool closed() const { return closed_; }

private:
    OrchNotice notice_;
    NoticeDialogContent content_;
    std::string okText_;
    bool closed_ = false;
};

struct NoticeReaction {
    bool showDialog = false;
    int flag = 0;
    std::string promptText;  // for the top prompt, "" for none
};

// 24550: the dialog with flag 0. 24549: text 1631 when the notice has ended
// (endTime earlier than currentTime), else the dialog with flag 1. 4000:
// text 1238. Anything else: nothing.
NoticeReaction noticeReaction(int64_t code, const OrchNotice& notice);

}  // namespace vt::ui
