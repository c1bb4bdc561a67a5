/*
 * Writes the two rate texts into the four labels, or "--" into each of them; any label pointer
 * left null is skipped.
 */
#include "ui/status/rate_labels.h"

#include <QLabel>

namespace vt::ui {

namespace {

void setText(QLabel* label, const std::string& text)
{
    if (label)
        label->setText(QString::fromStdString(text));
}

}  // namespace

void RateLabels::show(const RateDisplay& rates) const
{
    setText(firstValue, rates.first.value);
    setText(firstUnit, rates.first.unit);
    setText(secondValue, rates.second.value);
    setText(secondUnit, rates.second.unit);
}

void RateLabels::showNone() const
{
    for (QLabel* label : {firstValue, firstUnit, secondValue, secondUnit})
        setText(label, "--");
}

}  // namespace vt::ui
