#pragma once

#include <QString>
#include <QWidget>

namespace wrenlow::app {

class FormFooter;
class FormRow;

// The Microsoft step: a note on the app registration, the name and the application (client)
// ID, and "Continue with Microsoft".
class MicrosoftForm : public QWidget {
    Q_OBJECT

public:
    explicit MicrosoftForm(QWidget* parent = nullptr);

    QString name() const;
    QString clientId() const;
    FormRow* clientIdRow() const { return clientId_; }
    FormFooter* footer() const { return footer_; }

Q_SIGNALS:
    void continueRequested();

private:
    FormRow* name_;
    FormRow* clientId_;
    FormFooter* footer_;
};

} // namespace wrenlow::app
