/*
 * Gives the skin's self-drawn controls their accessibility descriptions through a factory that Qt
 * calls with each class name of an object's hierarchy; installSkinAccessibility registers it once
 * per process. Labels and caption-only buttons report their text as their name, links add a press
 * action that sends Enter, progress bars expose a read-only value and spinners the animation role.
 * describeAsCaption marks a button with a dynamic property that the factory checks, and
 * notifyAccessibleNameChanged lets a control announce new text.
 */
#include "ui/widgets/skin_accessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <mutex>

#include "ui/widgets/gradient_progress.h"
#include "ui/widgets/hyperlink.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/rotate_static.h"
#include "ui/widgets/vcenter_static.h"

namespace vt::ui {

namespace {

// The dynamic property that describeAsCaption sets and describeSkinControl reads.
constexpr char kCaptionOnly[] = "vtCaptionOnly";

// A self-drawn text: the role given, the widget's text as its name.
template <class Widget>
class SelfDrawnText : public QAccessibleWidget {
public:
    SelfDrawnText(Widget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QString explicitName = widget()->accessibleName();
        // Cast back to Widget for its text(); describeSkinControl builds this only for objects of
        // the matching class.
        return explicitName.isEmpty() ? static_cast<Widget*>(widget())->text() : explicitName;
    }
};

// A link is pressed as a keyboard user presses it: Enter on the link.
class LinkText : public SelfDrawnText<CHyperlink> {
public:
    explicit LinkText(CHyperlink* link) : SelfDrawnText(link, QAccessible::Link) {}

    // The press action is listed first, ahead of the base widget's actions.
    QStringList actionNames() const override { return QStringList(pressAction()) + SelfDrawnText::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            SelfDrawnText::doAction(name);
            return;
        }
        if (!widget()->isEnabled())
            return;
        // The link handles the press through its own key handling, exactly as when Enter is typed
        // on it.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &enter);
    }
};

// A progress bar reads its range and position (it is never set from outside).
class ProgressValue : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressValue(CGradientProgressCtrl* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return bar()->pos(); }
    // Writes are ignored: the value comes only from the bar itself.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return bar()->upper(); }
    QVariant minimumValue() const override { return bar()->lower(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    CGradientProgressCtrl* bar() const { return static_cast<CGradientProgressCtrl*>(widget()); }
};

QAccessibleInterface* describeSkinControl(const QString& className, QObject* object)
{
    // Called with each class name of the object's hierarchy, most derived first.
    if (className == QLatin1String(CVCenterStatic::staticMetaObject.className()))
        return new SelfDrawnText<CVCenterStatic>(static_cast<CVCenterStatic*>(object), QAccessible::StaticText);
    if (className == QLatin1String(CHyperlink::staticMetaObject.className()))
        return new LinkText(static_cast<CHyperlink*>(object));
    if (className == QLatin1String(CGradientProgressCtrl::staticMetaObject.className()))
        return new ProgressValue(static_cast<CGradientProgressCtrl*>(object));
    // A plain image button without the caption flag gets no description here; returning nullptr
    // leaves it to later class names or to Qt's own factories.
    if (className == QLatin1String(CImageButton::staticMetaObject.className()) &&
        object->property(kCaptionOnly).toBool())
        return new SelfDrawnText<CImageButton>(static_cast<CImageButton*>(object), QAccessible::StaticText);
    if (className == QLatin1String(CRotateStatic::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Animation);
    return nullptr;
}

}  // namespace

void installSkinAccessibility()
{
    static std::once_flag installed;
    // call_once registers the factory only once, however many controls call this.
    std::call_once(installed, [] { QAccessible::installFactory(describeSkinControl); });
}

void describeAsCaption(QWidget* button)
{
    installSkinAccessibility();
    button->setProperty(kCaptionOnly, true);
    // With no focus, keyboard navigation skips the button just as it skips static text.
    button->setFocusPolicy(Qt::NoFocus);
}

void notifyAccessibleNameChanged(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace vt::ui
