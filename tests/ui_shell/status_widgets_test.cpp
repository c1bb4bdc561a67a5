// The status widgets of the main window: the elapsed-time label on the
// platform clock, the timeline over the real list control (wrapping to its
// width, "View All" against the real log file) and the rate labels.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include "core/client_log.h"
#include "core/string_table.h"
#include "platform/message_target.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_clock.h"
#include "tests/ui_shell/qt_test_app.h"
#include "ui/prompts/top_prompt.h"
#include "ui/status/chronometer.h"
#include "ui/status/rate_labels.h"
#include "ui/status/timeline_view.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"
#include "ui/widgets/super_list.h"

using namespace vt;
using namespace vt::ui;
using namespace std::chrono_literals;

namespace {

// SetUp loads the shell strings the widgets look up and pins the skin scale at 1.0, so widths and
// texts match on every machine; TearDown sets the override to 0 before the next test.
class StatusWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::loadShellStrings();
        setSkinScaleOverride(1.0);
    }
    void TearDown() override { setSkinScaleOverride(0); }
    // An in-class initializer runs at construction, before SetUp, so the Qt application exists
    // before any widget in a test is made.
    QApplication& app_ = test::qtApp();
};

int64_t secondsOf(platform::WallTime when)
{
    // duration_cast truncates, so any fraction of a second is dropped.
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

TEST_F(StatusWidgetsTest, ChronometerTicksOnThePlatformClock)
{
    // A fixed wall time, so every expected text follows from the offsets below and not from the
    // real clock.
    test::VirtualClock clock(std::chrono::system_clock::from_time_t(1'700'000'000));
    test::ScopedClock scoped(clock);
    const int64_t now = secondsOf(clock.wallNow());

    CChronometer chronometer;
    // 86399 s is one second short of a day; start alone shows 00:00:00, and only the first tick
    // puts 23:59:59 on the label.
    chronometer.start(now - 86399);
    EXPECT_EQ(chronometer.text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(chronometer.timer()->isActive());
    EXPECT_EQ(chronometer.timer()->interval(), 1000);
    chronometer.tick();
    EXPECT_EQ(chronometer.text(), QStringLiteral("23:59:59"));
    clock.advance(1s);
    chronometer.tick();
    EXPECT_EQ(chronometer.text(), QStringLiteral("1 Day 00:00:00"));
    // 86400 + 86400 = 172800 s is two days, so the day word turns plural.
    clock.advance(86400s);
    chronometer.tick();
    EXPECT_EQ(chronometer.text(), QStringLiteral("2 Days 00:00:00"));
    chronometer.stop();
    EXPECT_FALSE(chronometer.timer()->isActive());

    // A start in the future (the clock was set back) counts from now.
    chronometer.start(secondsOf(clock.wallNow()) + 500);
    // The start 500 s ahead is moved back to now, which startSeconds then reports.
    chronometer.tick();
    EXPECT_EQ(chronometer.text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(chronometer.startSeconds(), secondsOf(clock.wallNow()));
}

TEST_F(StatusWidgetsTest, ChronometerInTheChineseUi)
{
    test::VirtualClock clock(std::chrono::system_clock::from_time_t(1'700'000'000));
    test::ScopedClock scoped(clock);
    setUiLanguage(kLangChinese);
    CChronometer chronometer;
    // Two days and five seconds back; the tick builds the text while the Chinese language is set.
    chronometer.start(secondsOf(clock.wallNow()) - 2 * 86400 - 5);
    chronometer.tick();
    // English is set again before the check, which shows that switching back does not change the
    // text the Chinese tick built.
    setUiLanguage(kLangEnglish);
    EXPECT_EQ(chronometer.text(), QString::fromUtf8("2\xE5\xA4\xA9 00:00:05"));
}

TEST_F(StatusWidgetsTest, RateLabelsShowValueAndUnit)
{
    QLabel v1, u1, v2, u2;
    const RateLabels labels{&v1, &u1, &v2, &u2};
    // 2'500'000 shows as 2.5 Mbps, and 999 rounds to 1.0 in Kbps, so a value just under a thousand
    // still takes Kbps with one decimal.
    labels.show({rateText(2'500'000), rateText(999)});
    EXPECT_EQ(v1.text(), QStringLiteral("2.5"));
    EXPECT_EQ(u1.text(), QStringLiteral("Mbps"));
    EXPECT_EQ(v2.text(), QStringLiteral("1.0"));
    EXPECT_EQ(u2.text(), QStringLiteral("Kbps"));
    labels.showNone();
    EXPECT_EQ(u2.text(), QStringLiteral("--"));
}

// A main window's log page in miniature: the list, the button, the prompt.
class TimelineViewTest : public StatusWidgetsTest {
protected:
    // The list sits 50 px down and 300 px wide in a 600 by 400 window; the view is built last,
    // once the list, button and prompt it takes exist.
    void SetUp() override
    {
        StatusWidgetsTest::SetUp();
        window_.resize(600, 400);
        list_ = new CSuperListCtrl(&window_);
        list_->setGeometry(0, 50, 300, 300);
        button_ = new CImageButton(QStringLiteral("View All"), &window_, CTimelineView::kViewAllId);
        window_.show();
        view_ = std::make_unique<CTimelineView>(list_, button_, &prompt_);
    }

    QWidget window_;
    CSuperListCtrl* list_ = nullptr;
    CImageButton* button_ = nullptr;
    // Members are made in declaration order, so window_ exists before the prompt takes its
    // address, and view_, declared last, is destroyed first.
    TopPromptHost prompt_{&window_, TopPromptHost::kOwnerMain};
    std::unique_ptr<CTimelineView> view_;
};

TEST_F(TimelineViewTest, LongMessagesWrapToTheListWidth)
{
    const std::string message =
        "Failed to reach the orchestrator at the configured address; the next attempt follows in thirty seconds";
    ASSERT_TRUE(view_->insertRecord("2024-06-19 10:11:12 [ERROR] " + message + "\n"));
    ASSERT_GE(list_->count(), 7);  // three header rows, at least two message rows, the time row
    const QFontMetrics metrics(list_->font());
    QString joined;
    int row = 3;
    // Every row from 3 up to the time row holds part of the message: the first has the error kind,
    // the rest the error kind plus the continued flag, and each fits in wrapWidth.
    for (; list_->kindAt(row) != kRowTime; ++row) {
        EXPECT_EQ(list_->kindAt(row), row == 3 ? kRowError : kRowError + kRowContinued);
        EXPECT_LE(metrics.horizontalAdvance(list_->textAt(row)), view_->wrapWidth()) << row;
        joined += list_->textAt(row);
    }
    EXPECT_GE(row, 5);
    // Joined back, the rows give the message exactly, so wrapping neither drops nor adds
    // characters.
    EXPECT_EQ(joined.toStdString(), message);
    EXPECT_EQ(list_->textAt(row), QStringLiteral("10:11:12"));
    EXPECT_LT(view_->wrapWidth(), 300 - 20);
}

TEST_F(TimelineViewTest, ViewAllAndBackToThePage)
{
    test::TempFolder folder;
    // The log file goes under the temporary XDG_DATA_HOME, and resetForTests before open starts
    // from a fresh log.
    test::ScopedEnv data("XDG_DATA_HOME", folder.path().string());
    ClientLog::resetForTests();
    ClientLog::open();
    ClientLog::writeDebug("the first line, which the reader passes over");
    // Written before any window is attached, this line is only in the file, so only View All can
    // bring it into the list.
    ClientLog::write("from before the window", LogLevel::Info);
    std::vector<std::string> mirrored;
    struct Mirror final : platform::MessageTarget {
        std::vector<std::string>* out;
        void post(platform::Message m) override { out->push_back(std::any_cast<std::string>(m.payload)); }
        void send(platform::Message m) override { post(std::move(m)); }
    } mirror;
    mirror.out = &mirrored;
    ClientLog::attachMainWindow(&mirror);
    mirrored.clear();
    ClientLog::write("shown in the list", LogLevel::Notice);
    ClientLog::detachMainWindow();
    ASSERT_EQ(mirrored.size(), 1u);
    ASSERT_TRUE(view_->insertRecord(mirrored[0]));
    const int shownRows = list_->count();

    view_->viewAll();
    EXPECT_FALSE(button_->isEnabled());
    // The last row is the time row of the appended record, so its text sits one above it.
    EXPECT_EQ(list_->textAt(list_->count() - 2), QStringLiteral("from before the window"));
    ASSERT_TRUE(prompt_.isOpen());
    EXPECT_EQ(prompt_.current()->text().toStdString(), *numberedText(CTimelineView::kStringAllShown));
    EXPECT_EQ(prompt_.current()->kind(), kPromptSuccess);

    // Reopening the page takes the appended rows away and enables the button again.
    view_->pageOpened();
    EXPECT_TRUE(button_->isEnabled());
    EXPECT_EQ(list_->count(), shownRows);
    EXPECT_EQ(list_->textAt(3), QStringLiteral("shown in the list"));
    EXPECT_EQ(list_->kindAt(3), kRowNotice);
    // Reset so the log's state does not reach other tests.
    ClientLog::resetForTests();
}

}  // namespace
