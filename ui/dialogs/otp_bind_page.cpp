/*
 * Builds the authenticator binding page and the QR area it draws into. The constructor lays out
 * every control once. start() hands the account name, secret and customer id to an
 * OtpBindPresenter, then copies the account, secret and QR symbol into the labels and the QR area;
 * reset() clears both again. Every button click passes through runCommand(), which turns it into a
 * signal for the owning window, a clipboard copy or the instruction dialog. Copies go through a
 * replaceable clipboard writer and report success only through promptRequested.
 */
#include "ui/dialogs/otp_bind_page.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/client_log.h"
#include "core/string_table.h"
#include "ui/dialogs/otp_texts.h"
#include "ui/prompts/bind_instruction.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/skin_images.h"
#include "ui/widgets/skin_metrics.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/skin_scale.h"

namespace vt::ui {

namespace {

QString qtext(uint32_t number) { return QString::fromStdString(NumberedText(number)); }

QString densityImage(const char* stem, int density)
{
    // Builds the image file name: the stem, such as "icons/back", followed by the density's suffix
    // and ".png".
    const std::string_view suffix = densitySuffix(density);
    return QString::fromLatin1(stem) + QString::fromLatin1(suffix.data(), static_cast<int>(suffix.size())) +
           QStringLiteral(".png");
}

void linkLook(CImageButton* button)
{
    button->setStateColors(QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255));
    button->setTextColor(skinColor(palette::kBrandBlue));
    button->setHandCursor(true);
}

}  // namespace

// ---------------------------------------------------------------- the QR area

CQrCodeStatic::CQrCodeStatic(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(qtext(kStrQrName));
}

void CQrCodeStatic::setSymbol(QrSymbol symbol)
{
    symbol_ = std::move(symbol);
    update();
}

void CQrCodeStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // With no symbol, or with a control narrower than the symbol has modules, moduleSize is 0 and
    // only the white background is drawn.
    const QrPlacement place = PlaceQrSymbol(width(), height(), symbol_.size);
    if (place.moduleSize <= 0)
        return;
    // One pixel per module, scaled up by whole pixels: every module the same size.
    QImage image(symbol_.size, symbol_.size, QImage::Format_RGB888);
    if (image.isNull()) {
        ClientLog::write("Can not assign memory for QRcode", LogLevel::Error);
        return;
    }
    image.fill(Qt::white);
    // Each set module becomes one black pixel; every other pixel stays white from the fill.
    for (int y = 0; y < symbol_.size; ++y)
        for (int x = 0; x < symbol_.size; ++x)
            if (symbol_.at(x, y))
                image.setPixel(x, y, qRgb(0, 0, 0));
    // With smoothing off, scaling the image up to place.side keeps each module a sharp block of
    // moduleSize pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(place.left, place.top, place.side, place.side), image);
}

// ---------------------------------------------------------------- the page

CDlgSubOtpBind::CDlgSubOtpBind(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(qtext(kStrBindTitle));
    setAutoFillBackground(true);
    // The page fills its own background with white instead of letting the parent show through.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Every size below passes through this scale, so the page follows the widget's display
    // density.
    const SkinScale scale = skinScaleFor(this);
    const int density = scale.density();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, scale.py(10), 0, scale.py(4));
    column->setSpacing(scale.py(6));

    auto* top = new QHBoxLayout;
    back_ = new CImageButton(QString(), this, kCmdBack);
    back_->setAccessibleName(qtext(kStrBack));
    back_->replaceStateImage(loadSkinImage(densityImage("icons/back", density)));
    back_->setStateColors(QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255), QColor(255, 0, 255));
    back_->setHandCursor(true);
    back_->setFixedSize(scale.px(20), scale.py(20));
    top->addWidget(back_);
    auto* title = new QLabel(qtext(kStrBindTitle), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(title, 1);
    column->addLayout(top);

    auto* text = new QLabel(qtext(kStrBindText), this);
    text->setWordWrap(true);
    column->addWidget(text);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(scale.px(12));
    auto* qrColumn = new QVBoxLayout;
    qr_ = new CQrCodeStatic(this);
    qr_->setFixedSize(scale.px(128), scale.py(128));
    qrColumn->addWidget(qr_);
    auto* caption = new QLabel(qtext(kStrScanCaption), this);
    caption->setAlignment(Qt::AlignCenter);
    qrColumn->addSpacing(scale.py(4));
    qrColumn->addWidget(caption);
    middle->addLayout(qrColumn);

    auto* details = new QVBoxLayout;
    // Adds a grey caption, a selectable, wrapping value label and a copy button for one value; the
    // label and button pointers are written back through the references.
    const auto field = [&](uint32_t label, uint32_t valueName, QLabel*& value, CImageButton*& copyButton, int command,
                           uint32_t copyText) {
        auto* name = new QLabel(qtext(label), this);
        name->setStyleSheet("color: #7F8FA4;");
        details->addWidget(name);
        value = new QLabel(this);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAccessibleName(qtext(valueName));
        // The bare accessible name is also kept as a property, because start() and reset() rebuild
        // the label's accessible name from it.
        value->setProperty("vtValueName", qtext(valueName));
        details->addWidget(value);
        copyButton = new CImageButton(qtext(copyText), this, command);
        copyButton->setAccessibleName(qtext(copyText));
        linkLook(copyButton);
        copyButton->setFixedHeight(scale.py(20));
        details->addWidget(copyButton, 0, Qt::AlignLeft);
    };
    field(kStrAccountLabel, kStrAccountValueName, account_, copyAccount_, kCmdCopyAccount, kStrCopyAccount);
    field(kStrKeyLabel, kStrKeyValueName, key_, copyKey_, kCmdCopyKey, kStrCopyKey);
    details->addStretch(1);
    instruction_ = new CImageButton(qtext(kStrHowToBind), this, kCmdInstruction);
    instruction_->setAccessibleName(qtext(kStrHowToBind));
    linkLook(instruction_);
    instruction_->setFixedHeight(scale.py(20));
    details->addWidget(instruction_, 0, Qt::AlignLeft);
    middle->addLayout(details, 1);
    column->addLayout(middle);

    column->addStretch(1);
    next_ = new CImageButton(qtext(kStrNext), this, kCmdNext);
    next_->setAccessibleName(qtext(kStrNext));
    next_->setFixedHeight(scale.py(34));
    styleButton(next_, ButtonLook::Primary, scale);
    column->addWidget(next_);

    // Each button forwards its own command id, read once at connect time, so clicks and direct
    // runCommand() calls take the same path.
    for (CImageButton* control : {back_, next_, instruction_, copyAccount_, copyKey_})
        connect(control, &QPushButton::clicked, this, [this, command = control->commandId()] { runCommand(command); });
}

// Resetting first lets the presenter overwrite the secret and the address before the page goes
// away.
CDlgSubOtpBind::~CDlgSubOtpBind() { presenter_.reset(); }

void CDlgSubOtpBind::start(const std::string& accountName, const std::string& secret,
                           const std::string& customerIdText)
{
    // The presenter is filled first because the QR area takes its symbol from it afterwards.
    presenter_.start(accountName, secret, customerIdText);
    // Screen readers hear each value with what it is ("Authenticator key: ...").
    for (auto [label, value] : {std::pair{account_, &accountName}, std::pair{key_, &secret}}) {
        // The labels show the arguments as passed, the same strings the presenter keeps.
        label->setText(QString::fromStdString(*value));
        label->setAccessibleName(label->property("vtValueName").toString() + QStringLiteral(": ") + label->text());
    }
    qr_->setSymbol(presenter_.symbol());
}

void CDlgSubOtpBind::reset()
{
    presenter_.reset();
    for (QLabel* label : {account_, key_}) {
        label->clear();
        label->setAccessibleName(label->property("vtValueName").toString());
    }
    // An empty symbol makes the next paint draw only white.
    qr_->setSymbol({});
}

CImageButton* CDlgSubOtpBind::button(int command) const
{
    // Any id that is not one of the five buttons yields nullptr.
    switch (command) {
    case kCmdBack:
        return back_;
    case kCmdNext:
        return next_;
    case kCmdInstruction:
        return instruction_;
    case kCmdCopyAccount:
        return copyAccount_;
    case kCmdCopyKey:
        return copyKey_;
    default:
        return nullptr;
    }
}

void CDlgSubOtpBind::runCommand(int command)
{
    switch (command) {
    case kCmdBack:
        emit backRequested();
        break;
    case kCmdNext:
        ClientLog::write("Click Next button on Scan QRcode UI", LogLevel::Info);
        emit nextRequested();
        break;
    case kCmdCopyAccount:
        // Copies take their text from the presenter, so after reset() they copy empty strings.
        copy(presenter_.accountName());
        break;
    case kCmdCopyKey:
        copy(presenter_.secret());
        break;
    case kCmdInstruction: {
        // The instruction dialog is shown over the page's top-level window.
        CDlgBindInstruction prompt(window());
        execOverOwner(prompt, window());
        break;
    }
    default:
        break;
    }
}

void CDlgSubOtpBind::copy(const std::string& text)
{
    const ClipboardResult result = writer_(QString::fromStdString(text));
    // A failed write is only logged; no prompt is emitted, so the window shows nothing for it.
    if (!result.ok()) {
        logClipboardFailure(result);
        return;
    }
    emit promptRequested(qtext(kStrCopied), kPromptSuccess);
}

}  // namespace vt::ui
