// The screenshots: each one names a PNG file and makes the widget to draw.
// The widget is shown off screen, drawn with QWidget::grab and saved as
// <name>.png (<name>@1.5x.png at another scale); top-level windows keep
// their rounded outline (outside it the picture is transparent).
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vt::shots {

struct ShotContext {
    double scale = 1.0;  // the skin scale the widgets were made with
};

struct Shot {
    using Make = std::function<std::unique_ptr<QWidget>(const ShotContext&)>;
    // Runs after the widget is shown and before it is drawn (focus, hover).
    using Prepare = std::function<void(QWidget&)>;

    Shot(QString shotName, Make maker, Prepare preparer = {})
        : name(std::move(shotName)), make(std::move(maker)), prepare(std::move(preparer))
    {
    }

    QString name;
    Make make;
    Prepare prepare;
};

using ShotList = std::vector<Shot>;

// The skin toolkit's own widgets and window backgrounds.
void addWindowShots(ShotList& shots);
void addControlShots(ShotList& shots);
// The prompt dialogs (shots_prompts.cpp): each adds its own line there.
void addPromptShots(ShotList& shots);
// The privacy, notice, upgrade and download dialogs (shots_dialogs.cpp).
void addDialogShots(ShotList& shots);
// The login window in each of its views and the main window (shots_login.cpp).
void addLoginShots(ShotList& shots);

}  // namespace vt::shots
