// Accessibility of the controls that draw their text themselves. Qt
// describes its own widget classes to screen readers (and through its
// AT-SPI bridge to the desktop); the skin's labels and links paint their
// text without Qt knowing it, so they are described here: a label has the
// label role and its text as its name, a link the link role, its text and
// a press action, a progress bar its range and position, a spinner the
// animation role. An explicit accessible name of the widget wins.
#pragma once

class QWidget;

namespace vt::ui {

// Installs the description once per process. The constructors of the
// self-drawn controls call it, before anything can ask about them.
void installSkinAccessibility();

// An image button that only shows a caption (a disabled row, a divider):
// described as static text, so that a screen reader does not offer it as a
// button that cannot be pressed.
void describeAsCaption(QWidget* button);

// Tells assistive technologies that the name of `widget` (its text)
// changed, so that a screen reader or a cached tree reads the new one.
void notifyAccessibleNameChanged(QWidget* widget);

}  // namespace vt::ui
