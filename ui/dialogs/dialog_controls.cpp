/*
 * Makes the controls the skin dialogs share and names each "control-<id>" so controlOf can find it
 * again. Each control also gets a font, skin colours and, where given, an accessible name. Qt has
 * no description for the gradient progress bar, so a factory installed once per process supplies
 * one. It reports the progress-bar role and exposes the bar's position as a read-only value from 0
 * to 100.
 */
#include "ui/dialogs/dialog_controls.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <mutex>

#include "core/string_table.h"
#include "ui/widgets/gradient_progress.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/rich_edit_hide_cursor.h"
#include "ui/widgets/skin_palette.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

// The progress bar: its role, its accessible name and its value 0 to 100.
class ProgressDescription : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressDescription(CGradientProgressCtrl* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    // Only the value interface is answered here; every other interface type falls back to the
    // widget's own.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        // The value text is the position with a percent sign, e.g. pos 42 reads "42%"; the name
        // and other texts come from the widget.
        if (kind == QAccessible::Value)
            return QString::number(bar()->pos()) + QLatin1Char('%');
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return bar()->pos(); }
    // Assistive tools cannot move the bar, so a set request is ignored.
    void setCurrentValue(const QVariant&) override {}  // read-only
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    CGradientProgressCtrl* bar() const { return static_cast<CGradientProgressCtrl*>(widget()); }
};

// Qt asks the installed factory about each object it needs described; returning null leaves the
// object to Qt's other factories or defaults, so only the gradient progress bar is handled here.
QAccessibleInterface* describeDialogControl(const QString& className, QObject* object)
{
    if (className == QLatin1String(CGradientProgressCtrl::staticMetaObject.className()))
        return new ProgressDescription(static_cast<CGradientProgressCtrl*>(object));
    return nullptr;
}

// Must produce the same name that controlOf in the header searches for, or lookups by id find
// nothing.
QString controlName(int controlId) { return QStringLiteral("control-%1").arg(controlId); }

}  // namespace

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFont dialogFont(const CSkinDialog* dialog, double englishHeight, double chineseHeight, bool bold)
{
    // A Chinese UI takes its own height and every other language the English one; the result is
    // then scaled by the dialog's skin scale.
    const double height = uiLanguage() == kLangChinese ? chineseHeight : englishHeight;
    return skinFont(dialog, height, dialog->skinScale(), bold ? QFont::Bold : QFont::Normal);
}

CVCenterStatic* addLabel(CSkinDialog* dialog, int controlId, const std::string& text, const QFont& font,
                         uint32_t color, Qt::Alignment alignment)
{
    auto* label = new CVCenterStatic(dialog);
    label->setObjectName(controlName(controlId));
    label->setFont(font);
    label->setTextColor(skinColor(color));
    label->setAlignment(alignment);
    label->setText(qs(text));
    return label;
}

CImageButton* addCommandButton(CSkinDialog* dialog, int command, const std::string& text, ButtonLook look,
                               const std::function<void(int)>& onCommand)
{
    auto* button = new CImageButton(qs(text), dialog, command);
    button->setObjectName(controlName(command));
    button->setFont(dialog->font());
    styleButton(button, look, dialog->skinScale());
    // The dialog is the connection's context object, so the connection ends when the dialog is
    // destroyed; onCommand is captured by value, so the caller's function need not outlive the
    // call.
    QObject::connect(button, &QPushButton::clicked, dialog, [onCommand, command] { onCommand(command); });
    return button;
}

QLabel* addPicture(CSkinDialog* dialog, int controlId, const QImage& image, const std::string& name)
{
    auto* picture = new QLabel(dialog);
    picture->setObjectName(controlName(controlId));
    picture->setPixmap(QPixmap::fromImage(image));
    // The image stretches to whatever geometry the dialog later gives the label.
    picture->setScaledContents(true);
    picture->setAccessibleName(qs(name));
    return picture;
}

CRichEditHideCursor* addNote(CSkinDialog* dialog, int controlId, const std::string& name)
{
    auto* note = new CRichEditHideCursor(dialog);
    note->setObjectName(controlName(controlId));
    note->setFrameShape(QFrame::NoFrame);
    note->setFont(dialog->font());
    note->setAccessibleName(qs(name));
    // Text and base colours are set from the skin palette on a copy of the note's palette, so its
    // other roles keep their values.
    QPalette palette = note->palette();
    palette.setColor(QPalette::Text, skinColor(palette::kText));
    palette.setColor(QPalette::Base, skinColor(palette::kWhite));
    note->setPalette(palette);
    return note;
}

void installDialogAccessibility()
{
    // call_once keeps the factory from being installed more than once when several dialogs call
    // this.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(describeDialogControl); });
}

}  // namespace vt::ui
