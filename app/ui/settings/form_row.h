#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QLabel;

namespace wrenlow::app {

// A labelled row of the account and transfer sheets: the label at a fixed width of 96 in the
// secondary text colour and a borderless one-line field with a placeholder. A hidden row shows
// each character as "•" and asks input methods for no prediction or correction. The field is
// named by the label for assistive technology. A row may carry another control instead of the
// field (the security list).
class FormRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int labelWidth = 96;
    static constexpr int rowHeight = 44;

    FormRow(const QString& label, const QString& placeholder, bool hidden = false,
            QWidget* parent = nullptr);
    FormRow(const QString& label, QWidget* control, QWidget* parent = nullptr);

    // The field; null for a row with another control.
    QLineEdit* field() const { return field_; }
    QWidget* control() const { return control_; }
    QString text() const;
    void setText(const QString& text);
    QString label() const;

private:
    void build(const QString& label, QWidget* control);

    QLabel* label_ = nullptr;
    QLineEdit* field_ = nullptr;
    QWidget* control_ = nullptr;
};

} // namespace wrenlow::app
