#pragma once

#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace wrenlow::app {

// One settings row: a title, an optional description under it and a control on the right.
// Below 430 wide the control moves under the text.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    SettingsRow(const QString& title, const QString& description, QWidget* control,
                QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDescription(const QString& description);
    QString title() const;
    QString description() const;
    QWidget* control() const { return control_; }
    // Whether the control sits under the text (narrow rows).
    bool stacked() const { return stacked_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QBoxLayout* layout_;
    QVBoxLayout* text_;
    QLabel* title_;
    QLabel* description_;
    QWidget* control_;
    bool stacked_ = false;
};

} // namespace wrenlow::app
