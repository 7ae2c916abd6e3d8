#pragma once

#include "app/models/account/security.h"

#include <QString>
#include <QWidget>

namespace wrenlow::app {

class FormFooter;
class FormRow;
class MenuButton;
class SegmentedControl;

// Manual IMAP or POP3 setup: the protocol, the address, name, user name and password, and the
// incoming and outgoing servers with port and security. Typing an address at a well-known
// provider fills the server names that are still empty.
class ManualForm : public QWidget {
    Q_OBJECT

public:
    explicit ManualForm(QWidget* parent = nullptr);

    bool pop3() const { return pop3_; }
    void setPop3(bool pop3);

    FormRow* email() const { return email_; }
    FormRow* name() const { return name_; }
    FormRow* username() const { return username_; }
    FormRow* password() const { return password_; }
    FormRow* incomingHost() const { return incomingHost_; }
    FormRow* incomingPort() const { return incomingPort_; }
    FormRow* outgoingHost() const { return outgoingHost_; }
    FormRow* outgoingPort() const { return outgoingPort_; }
    Security incomingSecurity() const;
    Security outgoingSecurity() const;
    MenuButton* incomingSecurityMenu() const { return incomingSecurity_; }
    MenuButton* outgoingSecurityMenu() const { return outgoingSecurity_; }
    SegmentedControl* protocol() const { return protocol_; }
    QWidget* pop3Note() const { return pop3Note_; }
    FormFooter* footer() const { return footer_; }

Q_SIGNALS:
    void connectRequested();
    // Any field changed (a connection test's outcome no longer applies).
    void edited();

private:
    void fillPresets();

    bool pop3_ = false;
    SegmentedControl* protocol_;
    QWidget* pop3Note_;
    QWidget* incomingLabel_;
    FormRow* email_;
    FormRow* name_;
    FormRow* username_;
    FormRow* password_;
    FormRow* incomingHost_;
    FormRow* incomingPort_;
    FormRow* outgoingHost_;
    FormRow* outgoingPort_;
    MenuButton* incomingSecurity_;
    MenuButton* outgoingSecurity_;
    FormFooter* footer_;
};

} // namespace wrenlow::app
