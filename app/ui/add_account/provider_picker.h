#pragma once

#include <QString>
#include <QWidget>

namespace wrenlow::app {

class HoverRow;

// The first step of adding an account: three tiles (Gmail, Outlook or Microsoft 365, IMAP or
// POP3) and a tip about Gmail through manual setup.
class ProviderPicker : public QWidget {
    Q_OBJECT

public:
    explicit ProviderPicker(QWidget* parent = nullptr);

    // "gmail", "microsoft" or "manual".
    HoverRow* tile(const QString& mode) const;

Q_SIGNALS:
    void picked(const QString& mode);

private:
    HoverRow* gmail_;
    HoverRow* microsoft_;
    HoverRow* manual_;
};

} // namespace wrenlow::app
