/*
 * Builds the settings page: collapsible account, password and diagnosis sections plus an autostart
 * row, all on a content widget moved by a vertical scroll bar. SettingsParts holds every widget
 * and serves as the presenter's view. SettingsPresenter decides which sections are open and where
 * each part sits, and relayout applies those positions. Section toggles, password saves and the
 * autostart tick go to the presenter, while the diagnosis start and the prompts leave as page
 * signals. Worker messages come back out as page signals too.
 */
#include "ui/settings/settings_page.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <any>

#include "account/account_messages.h"
#include "account/password_change.h"
#include "core/string_table.h"
#include "session/heartbeat_state.h"
#include "ui/account/page_workers.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/settings/settings_presenter.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_button_anim.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/skin_accessible.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrAccountHeader = 203;
constexpr uint32_t kStrPasswordHeader = 1353;
constexpr uint32_t kStrDiagnosisHeader = 224;
constexpr uint32_t kStrAutostart = 1252;
constexpr uint32_t kStrCustomerId = 347;
constexpr uint32_t kStrUserName = 348;
constexpr uint32_t kStrSerial = 350;
constexpr uint32_t kStrOld = 351;
constexpr uint32_t kStrNew = 352;
constexpr uint32_t kStrConfirm = 353;
constexpr uint32_t kStrSave = 171;
constexpr uint32_t kStrStart = 226;
const QChar kPasswordChar(0x25CF);
const QColor kHeaderText(0x35, 0x40, 0x52);
const QColor kHeaderFill(0xF1, 0xF5, 0xFC);

QString qtext(uint32_t number) { return QString::fromStdString(NumberedText(number)); }

}  // namespace

struct SettingsParts final : SettingsView {
    // Uses the given port, or the page's own XdgAutostart when it is null; presenter is the last
    // member, so autostart and workers exist before it is built and it is destroyed before them.
    SettingsParts(CSubDlgSetting& page, AutostartPort* port)
        : page(page), autostart(port ? port : &ownAutostart),
          presenter(*this, *autostart, [this](PasswordChange change) {
              // Runs on a page worker named "settings-password", returns the change's code and
              // clears the heartbeat's token-refusal suppression after every change.
              return workers.start("settings-password", [change = std::move(change)](platform::MessageTarget* target) {
                  const uint32_t code = ChangePasswordFromSettings(target, change);
                  heartbeatState().suppressTokenRefusal = false;
                  return code;
              });
          })
    {
    }

    void prompt(const std::string& text, int kind) override
    {
        emit page.promptRequested(QString::fromStdString(text), kind);
    }
    void closePrompt() override { emit page.promptCloseRequested(); }
    void closeCheckResult() override { emit page.checkResultCloseRequested(); }
    void setAutostartTicked(bool ticked) override
    {
        // Blocking signals keeps a tick set from the presenter from coming back as
        // onAutostartToggled.
        const QSignalBlocker quiet(tick);
        tick->setChecked(ticked);
    }
    void relayout() override;

    CImageButton* header(uint32_t text, Section section)
    {
        auto* button = new CImageButton(qtext(text), content);
        button->setAccessibleName(qtext(text));
        button->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        button->setTextColor(kHeaderText);
        button->setStateColors(kHeaderFill, kHeaderFill.darker(104), kHeaderFill.darker(108), kHeaderFill);
        button->setTextOffset(QPoint(scale.px(10), 0));
        button->setCheckable(false);
        // The page is the connection context, so the handler goes away with the page.
        QObject::connect(button, &QPushButton::clicked, &page, [this, section] { presenter.toggleSection(section); });
        return button;
    }
    QLabel* label(const QString& text)
    {
        auto* shown = new QLabel(text, content);
        shown->setStyleSheet("color: #354052;");
        return shown;
    }
    CImageEdit* passwordBox(uint32_t text)
    {
        auto* box = new CImageEdit(content);
        box->setAccessibleName(qtext(text));
        box->setPasswordChar(kPasswordChar);
        box->setLeftPadding(scale.px(6));
        box->setOutlineColor(QColor(0xD4, 0xDF, 0xEB));
        box->setFocusOutlineColor(QColor(0x00, 0x95, 0xDA));
        return box;
    }
    void updateArrows()
    {
        // Header and arrow i are paired with Section i by casting the index, so this order and the
        // arrows order must follow the Section values.
        const std::array<CImageButton*, 3> headers{accountHeader, passwordHeader, diagnosisHeader};
        for (size_t i = 0; i < headers.size(); ++i) {
            const bool open = presenter.sectionOpen(static_cast<Section>(i));
            arrows[i]->setText(open ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
            headers[i]->setAccessibleDescription(open ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
        }
    }

    CSubDlgSetting& page;
    SkinScale scale;
    XdgAutostart ownAutostart;
    AutostartPort* autostart;
    PageWorkers workers;
    QWidget* content = nullptr;
    QScrollBar* scroll = nullptr;
    CImageButton* accountHeader = nullptr;
    CImageButton* passwordHeader = nullptr;
    CImageButton* diagnosisHeader = nullptr;
    std::array<QLabel*, 3> arrows{};
    std::vector<QWidget*> accountControls;
    std::vector<QWidget*> passwordControls;
    CImageEdit* oldBox = nullptr;
    CImageEdit* newBox = nullptr;
    CImageEdit* confirmBox = nullptr;
    CImageButton* save = nullptr;
    CImageButtonAnim* start = nullptr;
    CImageButton* autostartRow = nullptr;
    CCustomCheckbox* tick = nullptr;
    SettingsPresenter presenter;
};

void SettingsParts::relayout()
{
    // The content width leaves room for the scroll bar, and headers never get narrower than 120
    // scaled pixels, even on a narrow page.
    const int width = page.width() - scale.px(16);
    const int left = scale.px(20);
    const int headerWidth = std::max(width - 2 * left, scale.px(120));
    const int headerHeight = scale.py(34);
    const int line = scale.py(22);
    // The presenter turns these metrics into y positions, and a negative position marks a part
    // that is hidden.
    SettingsMetrics metrics;
    metrics.top = scale.py(12);
    metrics.headerPitch = headerHeight + scale.py(14);
    metrics.accountBodyHeight = 6 * line + scale.py(8);
    metrics.yScale = scale.y;
    const SettingsLayout layout = presenter.layout(metrics);

    const auto placeHeader = [&](CImageButton* header, QLabel* arrow, int y) {
        header->setVisible(y >= 0);
        arrow->setVisible(y >= 0);
        if (y < 0)
            return;
        header->setGeometry(left, y, headerWidth, headerHeight);
        arrow->setGeometry(left + headerWidth - scale.px(24), y, scale.px(20), headerHeight);
        // Raised so the arrow paints over the header button it overlaps.
        arrow->raise();
    };
    placeHeader(accountHeader, arrows[0], layout.accountHeader);
    placeHeader(passwordHeader, arrows[1], layout.passwordHeader);
    placeHeader(diagnosisHeader, arrows[2], layout.diagnosisHeader);

    // Caption and value labels alternate, one line each, six in all, which matches
    // accountBodyHeight's 6 * line.
    for (size_t i = 0; i < accountControls.size(); ++i) {
        QWidget* control = accountControls[i];
        control->setVisible(layout.accountBody >= 0);
        control->setGeometry(left, layout.accountBody + static_cast<int>(i) * line, headerWidth, line);
    }
    const int boxHeight = scale.py(30);
    const int boxWidth = std::min(headerWidth, scale.px(300));
    int y = layout.passwordBody + scale.py(6);
    for (QWidget* control : passwordControls) {
        control->setVisible(layout.passwordBody >= 0);
        // Boxes and Save get the box height, a width of at most 300 scaled pixels and a 16-pixel
        // gap below; labels get one full-width line, so at scale 1 Save sits 6 + 3 × (22 + 46) =
        // 210 below passwordBody.
        const bool box = qobject_cast<CImageEdit*>(control) || control == save;
        control->setGeometry(left, y, box ? boxWidth : headerWidth, box ? boxHeight : line);
        y += (box ? boxHeight + scale.py(16) : line);
    }
    start->setVisible(layout.startButton >= 0);
    start->setGeometry(left, layout.startButton + scale.py(4), scale.px(80), scale.py(26));
    // The autostart row and its tick are never hidden here; they always go where the presenter
    // places them.
    autostartRow->setGeometry(left, layout.autostartRow, headerWidth, headerHeight);
    tick->setGeometry(left + headerWidth - scale.px(30), layout.autostartRow + (headerHeight - scale.py(16)) / 2,
                      scale.px(16), scale.py(16));
    tick->raise();

    // The content is at least as tall as the page and sits at minus the scroll value; content 700
    // on a 500 page gives a range of 0 to 200, and content no taller than the page hides the bar.
    content->setGeometry(0, -scroll->value(), width, std::max(layout.contentHeight, page.height()));
    scroll->setGeometry(page.width() - scale.px(14), 0, scale.px(14), page.height());
    scroll->setRange(0, std::max(0, layout.contentHeight - page.height()));
    scroll->setPageStep(page.height());
    scroll->setSingleStep(1);
    scroll->setVisible(scroll->maximum() > 0);
    updateArrows();
    content->update();
}

CSubDlgSetting::CSubDlgSetting(QWidget* parent, AutostartPort* autostart)
    : QWidget(parent), parts_(std::make_unique<SettingsParts>(*this, autostart))
{
    SettingsParts& p = *parts_;
    // Set before any widget is made, since header, passwordBox and relayout read the scale.
    p.scale = skinScaleFor(this);
    setAccessibleName(QStringLiteral("Settings"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kHeaderFill);
    setPalette(palette);

    p.content = new QWidget(this);
    p.scroll = new QScrollBar(Qt::Vertical, this);
    p.scroll->setAccessibleName(QStringLiteral("Scroll"));
    // Scrolling only moves the content; relayout puts it at the same -value, so the two agree.
    connect(p.scroll, &QScrollBar::valueChanged, this, [this](int value) {
        parts_->content->move(0, -value);
    });

    p.presenter.initialise();
    p.accountHeader = p.header(kStrAccountHeader, Section::Account);
    p.passwordHeader = p.header(kStrPasswordHeader, Section::Password);
    p.diagnosisHeader = p.header(kStrDiagnosisHeader, Section::Diagnosis);
    for (QLabel*& arrow : p.arrows) {
        arrow = new QLabel(p.content);
        arrow->setStyleSheet("color: #354052;");
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        arrow->setAccessibleName(QStringLiteral("Arrow"));
    }

    const AccountValues& account = p.presenter.account();
    // Each field adds a caption and a mouse-selectable value label, in that order.
    for (const auto& [name, value] : {std::pair{kStrCustomerId, account.customerId},
                                      std::pair{kStrUserName, account.userName},
                                      std::pair{kStrSerial, account.serial}}) {
        p.accountControls.push_back(p.label(qtext(name)));
        QLabel* shown = p.label(QString::fromStdString(value));
        shown->setAccessibleName(qtext(name) + QStringLiteral(": ") + QString::fromStdString(value));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        p.accountControls.push_back(shown);
    }

    for (const uint32_t text : {kStrOld, kStrNew, kStrConfirm}) {
        p.passwordControls.push_back(p.label(qtext(text)));
        CImageEdit* box = p.passwordBox(text);
        p.passwordControls.push_back(box);
        (text == kStrOld ? p.oldBox : text == kStrNew ? p.newBox : p.confirmBox) = box;
    }
    p.save = new CImageButton(qtext(kStrSave), p.content, 1025);
    p.save->setAccessibleName(qtext(kStrSave));
    styleButton(p.save, ButtonLook::Primary, p.scale);
    p.passwordControls.push_back(p.save);
    // Save and Enter in the confirm box both submit, and the boxes are cleared only when
    // onSavePassword returns true, so refused input stays typed.
    const auto submit = [this] {
        SettingsParts& parts = *parts_;
        if (parts.presenter.onSavePassword(parts.oldBox->text().toStdString(), parts.newBox->text().toStdString(),
                                           parts.confirmBox->text().toStdString())) {
            for (CImageEdit* box : {parts.oldBox, parts.newBox, parts.confirmBox})
                box->clear();
        }
    };
    connect(p.save, &QPushButton::clicked, this, submit);
    connect(p.confirmBox, &QLineEdit::returnPressed, this, submit);

    p.start = new CImageButtonAnim(p.content, 1076);
    p.start->setText(qtext(kStrStart));
    p.start->setAccessibleName(qtext(kStrStart));
    styleButton(p.start, ButtonLook::Secondary, p.scale);
    p.start->setAnimImage(loadSkinImage(QStringLiteral("loading%1.png")
                                            .arg(QString::fromLatin1(densitySuffix(p.scale.density()).data()))));
    // Closes any earlier result, then shows the spinner on a disabled button; diagnosisRunning
    // reads that disabled state until diagnosisFinished re-enables it.
    connect(p.start, &QPushButton::clicked, this, [this] {
        SettingsParts& parts = *parts_;
        emit checkResultCloseRequested();
        parts.start->setEnabled(false);
        parts.start->setShowText(false);
        parts.start->startAnimation(180);
        emit diagnosisRequested();
    });

    p.autostartRow = new CImageButton(qtext(kStrAutostart), p.content, 1060);
    // Disabled and filled alike in every state, so the row never reacts to clicks.
    p.autostartRow->setEnabled(false);
    p.autostartRow->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    p.autostartRow->setTextColor(kHeaderText);
    p.autostartRow->setStateColors(kHeaderFill, kHeaderFill, kHeaderFill, kHeaderFill);
    p.autostartRow->setTextOffset(QPoint(p.scale.px(10), 0));
    p.autostartRow->setAccessibleName(qtext(kStrAutostart));
    describeAsCaption(p.autostartRow);  // the tick beside it is the switch
    p.tick = new CCustomCheckbox(p.content);
    p.tick->setCheckable(true);
    p.tick->setAccessibleName(qtext(kStrAutostart));
    connect(p.tick, &QAbstractButton::toggled, this, [this](bool ticked) { parts_->presenter.onAutostartToggled(ticked); });

    // The result code comes in wparam and the text in the payload; a missing or non-string payload
    // gives an empty text.
    p.workers.on(kSettingsChangePassMsg, [this](platform::Message& message) {
        const auto* text = std::any_cast<std::string>(&message.payload);
        emit passwordChangeResult(message.wparam, text ? QString::fromStdString(*text) : QString());
    });
    p.workers.on(kConnectionStatusMsg, [this](platform::Message& message) { emit connectionStatus(message.wparam); });

    // Reads the autostart state once every widget exists, before the first layout.
    p.presenter.refreshAutostart();
    p.relayout();
}

CSubDlgSetting::~CSubDlgSetting() = default;

void CSubDlgSetting::refreshAutostart() { parts_->presenter.refreshAutostart(); }

void CSubDlgSetting::relayout() { parts_->relayout(); }

void CSubDlgSetting::releaseFocus()
{
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
}

void CSubDlgSetting::diagnosisFinished()
{
    SettingsParts& p = *parts_;
    p.start->stopAnimation();
    p.start->setShowText(true);
    p.start->setText(qtext(kStrStart));
    p.start->setEnabled(true);
}

// Only the start click and diagnosisFinished change the button's enabled state.
bool CSubDlgSetting::diagnosisRunning() const { return !parts_->start->isEnabled(); }

bool CSubDlgSetting::busy() const { return parts_->workers.busy(); }

SettingsPresenter& CSubDlgSetting::presenter() { return parts_->presenter; }

void CSubDlgSetting::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    parts_->relayout();
}

void CSubDlgSetting::wheelEvent(QWheelEvent* event)
{
    // One notch (120) moves 60 pixels.
    QScrollBar* scroll = parts_->scroll;
    // A positive (upward) delta lowers the value; setValue clamps it to the range and fires
    // valueChanged, which moves the content.
    scroll->setValue(scroll->value() - event->angleDelta().y() / 2);
    event->accept();
}

}  // namespace vt::ui
