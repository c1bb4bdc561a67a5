/*
 * Exercises the CImageEdit text box inside a 300 by 120 window that the fixture owns. A second
 * focusable widget sits below the box so a test can take focus away. makeEdit parents each box to
 * that window and records every notify emission as a Note in notes_, so a test clears notes_,
 * acts, then compares the whole sequence with an expected list. The tests cover the placeholder
 * and password characters, the notifications of text changes, clicks on an inner icon, and
 * painting with extreme texts and sizes.
 */
#include "ui/widgets/image_edit.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/ui_widgets/qt_test_app.h"
#include "ui/widgets/skin_palette.h"

using namespace vt::ui;

namespace {

// One notify emission, kept with its three arguments in order so whole sequences compare with ==
// and print readably when an expectation fails.
struct Note {
    int message, first, second;
    bool operator==(const Note& other) const
    {
        return message == other.message && first == other.first && second == other.second;
    }
};

// Lets GoogleTest print a Note in failure messages, in the form (1044, 1031, 1).
std::ostream& operator<<(std::ostream& out, const Note& note)
{
    return out << "(" << note.message << ", " << note.first << ", " << note.second << ")";
}

class ImageEdit : public testing::Test {
protected:
    void SetUp() override
    {
        vt::test::qtApp();
        window_.resize(300, 120);
        other_ = new QWidget(&window_);
        // Strong focus lets other_ take keyboard focus, which is how tests make a box lose it; at
        // y 80 it sits below the boxes, which span y 10 to 40.
        other_->setFocusPolicy(Qt::StrongFocus);
        other_->setGeometry(0, 80, 10, 10);
    }

    CImageEdit* makeEdit(int id)
    {
        auto* edit = new CImageEdit(&window_, id);
        edit->setGeometry(10, 10, 200, 30);
        // Each notification of the box appends to notes_ in emission order.
        QObject::connect(edit, &CImageEdit::notify, [this](int message, int first, int second) {
            notes_.push_back({message, first, second});
        });
        return edit;
    }

    void showAndFocus(QWidget* widget)
    {
        window_.show();
        window_.activateWindow();
        // Keyboard focus only reaches widgets of an active window, so activation is awaited before
        // focus is set.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        widget->setFocus(Qt::OtherFocusReason);
    }

    // Pixels of the placeholder colour in the box.
    static int placeholderPixels(QWidget& edit)
    {
        // A pixel counts when each channel is within 8 of the skin's placeholder colour, so
        // slightly blended pixels at glyph edges still count.
        const QImage image = vt::test::grabImage(edit);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += vt::test::sameColor(image.pixel(x, y), palette::kPlaceholder, 8) ? 1 : 0;
        return count;
    }

    // Declared first, so the QApplication exists before window_ is built; Qt widgets can't be made
    // without one.
    vt::test::WithQtApp app_;
    QWidget window_;
    QWidget* other_ = nullptr;
    std::vector<Note> notes_;
};

}  // namespace

TEST_F(ImageEdit, PasswordBoxShowsItsPlaceholderInClearAndHidesTypedCharacters)
{
    CImageEdit* edit = makeEdit(1032);
    edit->setPasswordChar(QChar(0x25CF));
    edit->setPlaceholder(QStringLiteral("Password"));
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    // Before any focus the placeholder is drawn even in a password box, and more than 5 matching
    // pixels show it is painted in clear, not masked.
    EXPECT_TRUE(edit->isShowingPlaceholder());
    EXPECT_TRUE(edit->text().isEmpty());  // the placeholder is not the box's text
    EXPECT_GT(placeholderPixels(*edit), 5);

    showAndFocus(edit);
    EXPECT_FALSE(edit->isShowingPlaceholder());  // focus clears it
    EXPECT_EQ(placeholderPixels(*edit), 0);
    QTest::keyClicks(edit, QStringLiteral("s3cret"));
    EXPECT_EQ(edit->text(), QStringLiteral("s3cret"));
    // Six typed characters show as six copies of the password character, while text() keeps the
    // real ones.
    EXPECT_EQ(edit->displayText(), QString(6, QChar(0x25CF)));

    // Changing the password character re-masks the text already in the box at once.
    edit->setPasswordChar(QChar('*'));
    EXPECT_EQ(edit->displayText(), QStringLiteral("******"));

    edit->clear();
    other_->setFocus(Qt::OtherFocusReason);  // losing focus with empty text restores it
    EXPECT_TRUE(edit->isShowingPlaceholder());
    EXPECT_GT(placeholderPixels(*edit), 5);
}

TEST_F(ImageEdit, TextChangesNotifyByKindOfBoxAndState)
{
    CImageEdit* normal = makeEdit(1031);
    CImageEdit* password = makeEdit(1032);
    password->setPasswordChar(QChar('*'));
    struct Case {
        const char* name;
        CImageEdit* edit;
        std::function<void()> act;
        std::vector<Note> expected;
    };
    // The normal box (1031) first sends 1041 and the password box (1032) sends 1042, both with
    // zeros. Then comes 1044 with the box's id and 1 for typing or 3 for text removed by a key or
    // by setText. A backspace with nothing to erase sends only 1044 with 2.
    const Case cases[] = {
        {"typing in a normal box", normal, [&] { QTest::keyClick(normal, Qt::Key_A); },
         {{1041, 0, 0}, {1044, 1031, 1}}},
        {"erasing the last character", normal, [&] { QTest::keyClick(normal, Qt::Key_Backspace); },
         {{1041, 0, 0}, {1044, 1031, 3}}},
        {"backspace in the empty box", normal, [&] { QTest::keyClick(normal, Qt::Key_Backspace); },
         {{1044, 1031, 2}}},
        {"typing in a password box", password, [&] { QTest::keyClick(password, Qt::Key_7); },
         {{1042, 0, 0}, {1044, 1032, 1}}},
        {"text set by the program", password, [&] { password->setText(QString()); },
         {{1042, 0, 0}, {1044, 1032, 3}}},
    };
    // The cases run in order and share the two boxes, so each depends on the one before: the
    // backspace erases the 'a' typed first, the empty-box case then has nothing to erase, and
    // setText clears the '7' typed into the password box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showAndFocus(c.edit);
        // Cleared after focusing, so only the notifications of the action itself are compared.
        notes_.clear();
        c.act();
        EXPECT_EQ(notes_, c.expected);
    }
}

TEST_F(ImageEdit, OnlyAClickableIconAtTheRightPostsItsClick)
{
    QImage eye(16, 16, QImage::Format_ARGB32);
    eye.fill(Qt::darkGray);
    CImageEdit* clickable = makeEdit(1032);
    // Both boxes get the same 16-pixel icon; only the last argument differs, and only the box
    // given true reports clicks.
    clickable->setInnerIcon(eye, eye, 16, true, true);
    CImageEdit* plain = makeEdit(1031);
    plain->setInnerIcon(eye, eye, 16, true, false);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));

    const QRect icon = clickable->innerIconRect();
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_GE(icon.left(), clickable->width() / 2);  // at the right edge
    // The icon is centred vertically: the box is 30 high, so its top is (30 - 16) / 2 = 7.
    EXPECT_EQ(icon.top(), (clickable->height() - 16) / 2);
    notes_.clear();
    QTest::mouseClick(clickable, Qt::LeftButton, {}, icon.center());
    // An icon click gives a single 1055 note carrying the box's id 1032 and zero.
    EXPECT_EQ(notes_, (std::vector<Note>{{1055, 1032, 0}}));

    notes_.clear();
    QTest::mouseClick(plain, Qt::LeftButton, {}, plain->innerIconRect().center());
    // (20, 15) lies in the text area left of the icon, so it must not count as an icon click.
    QTest::mouseClick(clickable, Qt::LeftButton, {}, QPoint(20, 15));  // on the text
    EXPECT_TRUE(notes_.empty());
    // The text never runs under the icon.
    EXPECT_GE(clickable->textMargins().right(), 16);
}

TEST_F(ImageEdit, OverLongAndEmptyTextsDrawWithoutTrouble)
{
    CImageEdit* edit = makeEdit(1030);
    // A 500-character placeholder and 5000 wide characters are far wider than the 200-pixel box;
    // each grab only has to give an image.
    edit->setPlaceholder(QString(500, QChar('W')));
    edit->setLeftPadding(3);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    EXPECT_FALSE(vt::test::grabImage(*edit).isNull());
    edit->setText(QString(5000, QChar(0x4E2D)));
    EXPECT_FALSE(vt::test::grabImage(*edit).isNull());
    // The grabs of a zero-size and a tiny box are not checked; the calls themselves must complete.
    edit->resize(0, 0);
    edit->grab();
    edit->resize(4, 4);
    edit->grab();
}
