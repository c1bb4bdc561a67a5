// The four rate labels of the main window: the first counter's value and
// unit (controls 1011 and 1012), the second counter's (1008 and 1009).
#pragma once

#include "ui/status/rate_meter.h"

class QLabel;

namespace vt::ui {

struct RateLabels {
    QLabel* firstValue = nullptr;
    QLabel* firstUnit = nullptr;
    QLabel* secondValue = nullptr;
    QLabel* secondUnit = nullptr;

    void show(const RateDisplay& rates) const;
    // "--" in every label (disconnected).
    void showNone() const;
};

}  // namespace vt::ui
