/*
 * Builds a labelled settings-form row around either a borderless QLineEdit it creates itself or a
 * control supplied by the caller. Both constructors end in build(), which lays out the fixed-width
 * label and the control and makes the label the control's buddy. text() and setText() act only on
 * the created field.
 */
#include "app/ui/settings/form_row.h"

#include "app/ui/settings/settings_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace wrenlow::app {

FormRow::FormRow(const QString& label, const QString& placeholder, bool hidden, QWidget* parent)
    : QWidget(parent) {
    field_ = new QLineEdit;
    field_->setProperty("wrenlowRole", QStringLiteral("bare"));
    field_->setPlaceholderText(placeholder);
    field_->setFrame(false);
    field_->setAccessibleName(label);
    // Password echo mode, plus hints asking input methods not to predict, capitalise or keep the
    // text.
    if (hidden) {
        field_->setEchoMode(QLineEdit::Password);
        // "•" for every character, whatever the platform style would use.
        field_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
        field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    build(label, field_);
}

FormRow::FormRow(const QString& label, QWidget* control, QWidget* parent) : QWidget(parent) {
    build(label, control);
}

void FormRow::build(const QString& label, QWidget* control) {
    control_ = control;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(10);
    label_ = settings_style::secondary(label, 13);
    label_->setFixedWidth(labelWidth);
    label_->setBuddy(control);
    row->addWidget(label_);
    // field_ is set only by the first constructor, so it tells the two kinds apart: the field
    // stretches to fill the row, while another control keeps its own size and is pushed left by a
    // trailing stretch.
    if (field_) {
        field_->setFont(label_->font());
        row->addWidget(field_, 1);
    } else {
        row->addWidget(control, 0, Qt::AlignLeft | Qt::AlignVCenter);
        row->addStretch(1);
    }
    setMinimumHeight(rowHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(label);
}

QString FormRow::text() const {
    // A row with another control reads as an empty string, and setText() on it does nothing.
    return field_ ? field_->text() : QString();
}

void FormRow::setText(const QString& text) {
    if (field_) {
        field_->setText(text);
    }
}

QString FormRow::label() const {
    return label_->text();
}

} // namespace wrenlow::app
