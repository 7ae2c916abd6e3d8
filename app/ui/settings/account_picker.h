#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace wrenlow::app {

class AccountPickerList;
class MailStore;

// The compact "2 accounts" button of a workspace editor. A click opens, under it, the list of
// all configured accounts with a check box each; a click on one toggles it and reports the new
// set at once; a click outside closes the list.
class AccountPicker : public QWidget {
    Q_OBJECT

public:
    AccountPicker(MailStore& store, QWidget* parent = nullptr);

    // The workspace's members (ids of accounts that no longer exist are kept but not counted).
    void setSelection(const QStringList& accountIds);
    const QStringList& selection() const { return selection_; }
    QString text() const;
    bool isOpen() const;
    AccountPickerList* list() const;
    QSize sizeHint() const override;

public Q_SLOTS:
    void activate(); // opens (or closes) the list

Q_SIGNALS:
    void selectionChanged(const QStringList& accountIds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class AccountPickerList;
    void toggle(const QString& accountId);
    int count() const;

    MailStore& store_;
    QStringList selection_;
    QPointer<AccountPickerList> list_;
    bool focusByKeyboard_ = false;
};

} // namespace wrenlow::app
