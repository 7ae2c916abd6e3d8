#pragma once

#include "app/ui/widgets/modal_layer.h"

#include <QList>
#include <QPointer>

class QAbstractButton;

namespace wrenlow::app {

class AccountPicker;

// The open list of an account picker: a floating panel under the picker over a transparent
// layer that closes it on a click outside, Escape or back.
class AccountPickerList : public ModalLayer {
    Q_OBJECT

public:
    AccountPickerList(QWidget* host, AccountPicker* picker);

    // The check box of an account (named by its display name or address).
    QAbstractButton* checkBoxFor(const QString& accountId) const;
    QWidget* panel() const { return panel_; }
    void close();

    bool isOpen() const override { return !closed_; }
    void dismissByBack() override { close(); }
    void closeLayer(QVariant) override { close(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QWidget> host_;
    QPointer<AccountPicker> picker_;
    QWidget* panel_;
    QList<std::pair<QString, QAbstractButton*>> boxes_;
    bool closed_ = false;
};

} // namespace wrenlow::app
