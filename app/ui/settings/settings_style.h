#pragma once

#include "app/ui/widgets/themed_label.h"

#include <QPushButton>
#include <QString>

class QWidget;

namespace wrenlow::app {

// The look the settings, account and transfer sheets share: label kinds, buttons and the
// widths at which their layouts change.
namespace settings_style {

// The sheet shows a side rail from this width, a top bar with tabs below it.
inline constexpr int railFrom = 600;
// Rows put their control under the text below this width.
inline constexpr int stackedRowBelow = 430;
// The settings open in their own window from this main-window width.
inline constexpr int windowFrom = 900;
// Account sheets show as a centred overlay from this width (or in the settings window).
inline constexpr int accountOverlayFrom = 900;

// A label in the primary, secondary or tertiary text colour at a type size.
ThemedLabel* title(const QString& text, qreal size = 13, QFont::Weight weight = QFont::Medium);
ThemedLabel* secondary(const QString& text, qreal size = 12);
ThemedLabel* tertiary(const QString& text, qreal size = 11.5);
// A wrapping paragraph in the secondary colour.
ThemedLabel* paragraph(const QString& text, qreal size = 12.5);

// The accent-filled main button of a sheet.
QPushButton* primaryButton(const QString& text);
// A quiet bordered button ("Settings…", "Import…", "Remove").
QPushButton* secondaryButton(const QString& text);
// A borderless accent text button.
QPushButton* textButton(const QString& text);

// The accent colour for painted controls in `widget`'s window.
QColor accentOf(const QWidget* widget);

} // namespace settings_style

} // namespace wrenlow::app
