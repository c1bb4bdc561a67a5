/*
 * Builds the password change page and wires it to a ChangePassPresenter through ChangePassParts,
 * which implements the presenter's view and holds the widgets. Each edit of a box reports all
 * three texts to the presenter; the submit button and Return in the confirm box both go to
 * onSubmit. The presenter starts the change on the parts' PageWorkers, which runs
 * ChangePasswordForced; its result arrives as kChangePassResultMsg, and the handler passes the
 * code and optional text to onResult. reset at the end of the constructor is the first call that
 * reaches the view, after every widget exists.
 */
#include "ui/account/change_pass_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "account/account_messages.h"
#include "ui/account/account_text.h"
#include "ui/account/change_pass_presenter.h"
#include "ui/account/page_workers.h"
#include "ui/account/password_reset_ok.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrTitle = 7001;
constexpr uint32_t kStrNote = 7002;
constexpr uint32_t kStrOld = 7003;
constexpr uint32_t kStrNew = 7004;
constexpr uint32_t kStrConfirm = 7005;
constexpr uint32_t kStrSubmit = 7006;
const QChar kPasswordChar(0x25CF);

QString qtext(uint32_t number) { return QString::fromStdString(accountText(number)); }

}  // namespace

struct ChangePassParts final : ChangePassView {
    // The starter returns whatever workers.start reports, which the presenter reads as whether the
    // change began.
    explicit ChangePassParts(CDlgSubChangePass& page)
        : page(page), presenter(*this, [this](PasswordChange change) {
              return workers.start("change-password", [change = std::move(change)](platform::MessageTarget* target) {
                  // The change is moved into the worker's task, which gets the message target to
                  // report to.
                  return ChangePasswordForced(target, change);
              });
          })
    {
    }

    void showRuleMessage(const std::string& text) override
    {
        message->setText(QString::fromStdString(text));
        message->setVisible(!text.empty());
    }
    void setSubmitEnabled(bool enabled) override
    {
        setPrimaryEnabled(submit, enabled);
    }
    void clearFields() override
    {
        for (CImageEdit* box : {oldBox, newBox, confirmBox}) {
            // Signals are blocked while clearing, so the cleared boxes do not call edited and
            // re-enter the presenter in the middle of its reset.
            const QSignalBlocker quiet(box);
            box->clear();
        }
    }
    void prompt(const std::string& text, int kind) override
    {
        emit page.promptRequested(QString::fromStdString(text), kind);
    }
    void closePrompt() override { emit page.promptCloseRequested(); }
    void showChangedDialog() override
    {
        CDlgPasswordResetOk done(0, page.window());
        execOverOwner(done, page.window());
    }
    void leave(bool changed) override
    {
        if (changed)
            emit page.passwordChanged();
        else
            emit page.backToLogin();
    }

    void edited()
    {
        // All three texts are sent on any edit, so the presenter always checks a consistent set.
        presenter.onFieldsChanged(oldBox->text().toStdString(), newBox->text().toStdString(),
                                  confirmBox->text().toStdString());
    }

    CDlgSubChangePass& page;
    PageWorkers workers;
    CImageEdit* oldBox = nullptr;
    CImageEdit* newBox = nullptr;
    CImageEdit* confirmBox = nullptr;
    QLabel* message = nullptr;
    CImageButton* submit = nullptr;
    // Declared last, so it is constructed after `workers`, which its starter reaches through
    // `this`, and destroyed before it.
    ChangePassPresenter presenter;
};

CDlgSubChangePass::CDlgSubChangePass(QWidget* parent) : QWidget(parent), parts_(std::make_unique<ChangePassParts>(*this))
{
    setAccessibleName(qtext(kStrTitle));
    const SkinScale scale = skinScaleFor(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, scale.py(20), 0, scale.py(4));
    layout->setSpacing(scale.py(8));

    auto* title = new QLabel(qtext(kStrTitle), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* note = new QLabel(qtext(kStrNote), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    // Each box shows its numbered text as placeholder and accessible name, masks input, and
    // reports every text change to the presenter.
    const auto makeBox = [&](uint32_t number) {
        auto* box = new CImageEdit(this);
        box->setPlaceholder(qtext(number));
        box->setAccessibleName(qtext(number));
        box->setPasswordChar(kPasswordChar);
        box->setLeftPadding(scale.px(6));
        box->setFixedHeight(scale.py(30));
        connect(box, &QLineEdit::textChanged, this, [this] { parts_->edited(); });
        layout->addWidget(box);
        return box;
    };
    parts_->oldBox = makeBox(kStrOld);
    parts_->newBox = makeBox(kStrNew);
    parts_->confirmBox = makeBox(kStrConfirm);

    parts_->message = new QLabel(this);
    parts_->message->setWordWrap(true);
    parts_->message->setStyleSheet("color: #FF5555;");
    parts_->message->hide();
    layout->addWidget(parts_->message);

    parts_->submit = new CImageButton(qtext(kStrSubmit), this);
    parts_->submit->setAccessibleName(qtext(kStrSubmit));
    parts_->submit->setFixedHeight(scale.py(34));
    styleButton(parts_->submit, ButtonLook::Primary, scale);
    connect(parts_->submit, &QPushButton::clicked, this, [this] { parts_->presenter.onSubmit(); });
    // Return in the confirm box submits too; onSubmit ignores both while submit is disabled.
    connect(parts_->confirmBox, &QLineEdit::returnPressed, this, [this] { parts_->presenter.onSubmit(); });
    layout->addWidget(parts_->submit);
    layout->addStretch(1);

    parts_->workers.on(kChangePassResultMsg, [this](platform::Message& message) {
        // any_cast on a pointer gives null when the payload holds no string, so the presenter gets
        // nullopt instead of an exception.
        const auto* text = std::any_cast<std::string>(&message.payload);
        parts_->presenter.onResult(message.wparam, text ? std::optional<std::string>(*text) : std::nullopt);
    });
    // Runs once the boxes exist, since reset clears them through the view.
    parts_->presenter.reset();
}

CDlgSubChangePass::~CDlgSubChangePass() = default;

void CDlgSubChangePass::start(const std::string& customerId, const std::string& authUrl)
{
    parts_->presenter.start(customerId, authUrl);
    // The page holds the focus, not a box: a focused box hides its
    // placeholder, and the placeholders are the only names of the boxes.
    // Tab (or a click) takes the user into the first one.
    setFocus(Qt::OtherFocusReason);
}

void CDlgSubChangePass::reset() { parts_->presenter.reset(); }

// Busy while the worker runs or the presenter waits for a result.
bool CDlgSubChangePass::busy() const { return parts_->workers.busy() || parts_->presenter.busy(); }

ChangePassPresenter& CDlgSubChangePass::presenter() { return parts_->presenter; }

}  // namespace vt::ui
