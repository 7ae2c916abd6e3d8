/*
 * Lays out one settings row: a text column with a title and an optional description, next to an
 * optional control. Each resize passes the new width to arrange. That function flips the box to
 * top-to-bottom below stackedRowBelow and back to left-to-right at or above it. It only acts when
 * the state actually changes. stacked_ starts false to match the left-to-right layout set up in
 * the constructor.
 */
#include "app/ui/settings/settings_row.h"

#include "app/ui/settings/settings_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace wrenlow::app {

SettingsRow::SettingsRow(const QString& title, const QString& description, QWidget* control,
                         QWidget* parent)
    : QWidget(parent), control_(control) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(16, 11, 14, 11);
    layout_->setSpacing(16);
    text_ = new QVBoxLayout;
    text_->setSpacing(2);
    title_ = settings_style::title(title, 13, QFont::Medium);
    title_->setWordWrap(true);
    description_ = settings_style::secondary(description, 11.5);
    description_->setWordWrap(true);
    // An empty description is hidden, so it adds no blank line or spacing under the title;
    // setDescription keeps the same rule.
    description_->setVisible(!description.isEmpty());
    text_->addWidget(title_);
    text_->addWidget(description_);
    // Stretch factor 1 gives the text all spare width, which pushes the control to the right edge.
    layout_->addLayout(text_, 1);
    if (control_) {
        layout_->addWidget(control_, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
}

void SettingsRow::setTitle(const QString& title) {
    title_->setText(title);
}

void SettingsRow::setDescription(const QString& description) {
    description_->setText(description);
    description_->setVisible(!description.isEmpty());
}

QString SettingsRow::title() const {
    return title_->text();
}

QString SettingsRow::description() const {
    return description_->text();
}

void SettingsRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void SettingsRow::arrange(int width) {
    const bool stack = width < settings_style::stackedRowBelow;
    // With a 430 threshold, a width of 420 stacks the row; a later resize to 425 returns here with
    // nothing to redo. Rows without a control never change and stay unstacked.
    if (stack == stacked_ || !control_) {
        return;
    }
    stacked_ = stack;
    layout_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    layout_->setSpacing(stack ? 8 : 16);
    // The alignment has to be set again on each flip: stacked rows put the control at the top left
    // under the text, side-by-side rows centre it vertically at the right.
    layout_->setAlignment(control_, stack ? (Qt::AlignLeft | Qt::AlignTop)
                                          : (Qt::AlignVCenter | Qt::AlignRight));
}

} // namespace wrenlow::app
