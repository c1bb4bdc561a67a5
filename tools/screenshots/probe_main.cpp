// veltrane-ui-probe: the start-up of a skinned window. Makes the
// application and a login-style skinned window (wave banner, caption
// buttons, three edit boxes, a button), shows it, and when its first paint
// is done prints "painted <ms since main began>" and leaves. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "ui/widgets/skin_dialog.h"
#include "ui/widgets/skin_metrics.h"

namespace {

const auto g_start = std::chrono::steady_clock::now();

class ProbeWindow : public vt::ui::CSkinDialog {
public:
    ProbeWindow() : CSkinDialog(220, vt::ui::kStyleLogin, vt::ui::kCaptionCloseLight | vt::ui::kCaptionIcon)
    {
        resize(dialogSize(400, 231));
        for (int i = 0; i < 3; ++i) {
            auto* edit = new vt::ui::CImageEdit(this, 1030 + i);
            edit->setGeometry(px(165), py(122 + 44 * i), px(270), py(34));
            edit->setPlaceholder(QStringLiteral("Customer ID"));
        }
        auto* button = new vt::ui::CImageButton(QStringLiteral("Login"), this, 1);
        button->setGeometry(px(165), py(284), px(270), py(36));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        CSkinDialog::paintEvent(event);
        if (reported_)
            return;
        reported_ = true;
        const auto elapsed = std::chrono::steady_clock::now() - g_start;
        std::printf("painted %.1f\n", std::chrono::duration<double, std::milli>(elapsed).count());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ProbeWindow window;
    window.show();
    return app.exec();
}
