/*
 * Collects a hand-entered IMAP or POP3 account with its SMTP server. The protocol control, the
 * identity fields and two server cards feed getters that the sheet reads. Typing an email looks up
 * a well-known provider and fills host fields that are still empty. Switching protocol resets the
 * incoming port and labels. Every edit raises edited, and the Connect button or Return in the
 * password field raises connectRequested unless the form is busy.
 */
#include "app/ui/add_account/manual_form.h"

#include "app/models/account/well_known_providers.h"
#include "app/ui/add_account/form_footer.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/menu_button.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/segmented_control.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/group_card.h"
#include "app/ui/widgets/section_label.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

MenuButton* securityMenu(const QString& name) {
    // Each entry pairs the stored value that securityOf compares with the label shown in the menu.
    return new MenuButton({{QStringLiteral("ssl"), QStringLiteral("SSL/TLS")},
                           {QStringLiteral("starttls"), QStringLiteral("STARTTLS")},
                           {QStringLiteral("plain"), QStringLiteral("None")}},
                          name);
}

Security securityOf(const MenuButton* menu) {
    const QString value = menu->currentValue();
    if (value == QLatin1String("starttls")) {
        return Security::starttls;
    }
    if (value == QLatin1String("plain")) {
        return Security::plain;
    }
    // Any value other than the two above, "ssl" included, maps to SSL/TLS.
    return Security::ssl;
}

FormRow* portRow(const QString& initial) {
    auto* row = new FormRow(QStringLiteral("Port"), initial);
    // The validator accepts 1 to 65535, the range of a TCP port. It is parented to the field, so
    // it is deleted with it.
    row->field()->setValidator(new QIntValidator(1, 65535, row->field()));
    row->field()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The default port is used both as the placeholder and as the starting text, so an untouched
    // field already holds it.
    row->setText(initial);
    return row;
}

} // namespace

ManualForm::ManualForm(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    protocol_ = new SegmentedControl({QStringLiteral("IMAP"), QStringLiteral("POP3")});
    protocol_->setAccessibleName(QStringLiteral("Protocol"));
    auto* protocolRow = new QHBoxLayout;
    protocolRow->addWidget(protocol_);
    protocolRow->addStretch(1);
    column->addLayout(protocolRow);
    pop3Note_ = settings_style::paragraph(
        QStringLiteral("POP3 downloads from a single inbox and can't sync read state or folders — "
                       "IMAP is richer if your provider offers it."),
        12);
    pop3Note_->hide();
    column->addWidget(pop3Note_);
    // Segment 1 is POP3 and segment 0 is IMAP, matching the order of the labels above.
    connect(protocol_, &SegmentedControl::chosen, this, [this](int index) { setPop3(index == 1); });

    auto* identity = new GroupCard;
    email_ = new FormRow(QStringLiteral("Email"), QStringLiteral("you@example.com"));
    email_->field()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    name_ = new FormRow(QStringLiteral("Name"), QStringLiteral("Optional"));
    username_ = new FormRow(QStringLiteral("Username"), QStringLiteral("If different from email"));
    password_ = new FormRow(QStringLiteral("Password"), QString(), true);
    for (FormRow* row : {email_, name_, username_, password_}) {
        identity->addRow(row);
    }
    column->addWidget(identity);
    // Presets are applied on every change to the email text, but they only ever fill host fields
    // that are still empty.
    connect(email_->field(), &QLineEdit::textChanged, this, [this] { fillPresets(); });

    incomingLabel_ = new SectionLabel(QStringLiteral("Incoming · IMAP"));
    column->addWidget(incomingLabel_);
    auto* incoming = new GroupCard;
    incomingHost_ = new FormRow(QStringLiteral("Host"), QStringLiteral("imap.example.com"));
    incomingPort_ = portRow(QStringLiteral("993"));
    incomingSecurity_ = securityMenu(QStringLiteral("Incoming security"));
    incoming->addRow(incomingHost_);
    incoming->addRow(incomingPort_);
    incoming->addRow(new FormRow(QStringLiteral("Security"), incomingSecurity_));
    column->addWidget(incoming);

    column->addWidget(new SectionLabel(QStringLiteral("Outgoing · SMTP")));
    auto* outgoing = new GroupCard;
    outgoingHost_ = new FormRow(QStringLiteral("Host"), QStringLiteral("smtp.example.com"));
    outgoingPort_ = portRow(QStringLiteral("465"));
    outgoingSecurity_ = securityMenu(QStringLiteral("Outgoing security"));
    outgoing->addRow(outgoingHost_);
    outgoing->addRow(outgoingPort_);
    outgoing->addRow(new FormRow(QStringLiteral("Security"), outgoingSecurity_));
    column->addWidget(outgoing);

    // The security menus report through their own chosen signal, so they are connected separately
    // below.
    for (FormRow* row : {email_, name_, username_, password_, incomingHost_, incomingPort_,
                         outgoingHost_, outgoingPort_}) {
        connect(row->field(), &QLineEdit::textChanged, this, &ManualForm::edited);
    }
    connect(incomingSecurity_, &MenuButton::chosen, this, &ManualForm::edited);
    connect(outgoingSecurity_, &MenuButton::chosen, this, &ManualForm::edited);

    footer_ = new FormFooter(QStringLiteral("Connect"));
    column->addWidget(footer_);
    connect(footer_->mainButton(), &QPushButton::clicked, this, [this] {
        if (!footer_->mainButton()->isBusy()) {
            Q_EMIT connectRequested();
        }
    });
    connect(password_->field(), &QLineEdit::returnPressed, this, [this] {
        if (!footer_->mainButton()->isBusy()) {
            Q_EMIT connectRequested();
        }
    });
    column->addStretch(1);
}

void ManualForm::setPop3(bool pop3) {
    pop3_ = pop3;
    protocol_->setCurrentIndex(pop3 ? 1 : 0);
    // The protocol's usual TLS port replaces whatever was typed.
    incomingPort_->setText(pop3 ? QStringLiteral("995") : QStringLiteral("993"));
    incomingHost_->field()->setPlaceholderText(pop3 ? QStringLiteral("pop.example.com")
                                                    : QStringLiteral("imap.example.com"));
    static_cast<SectionLabel*>(incomingLabel_)
        ->setText(pop3 ? QStringLiteral("Incoming · POP3") : QStringLiteral("Incoming · IMAP"));
    pop3Note_->setVisible(pop3);
    // A host filled in earlier is not empty, so this fills only a blank host. After switching from
    // IMAP, an IMAP preset host stays in place.
    fillPresets();
    Q_EMIT edited();
}

void ManualForm::fillPresets() {
    // The trimmed email is passed, so surrounding spaces do not prevent a provider match.
    const std::optional<ProviderPreset> preset = wellKnownProvider(email_->text().trimmed());
    if (!preset) {
        return;
    }
    // Only empty fields: what the user typed is never overwritten.
    if (incomingHost_->text().isEmpty()) {
        // The incoming host comes from the preset entry for the protocol currently chosen.
        incomingHost_->setText(pop3_ ? preset->pop3Host : preset->imapHost);
    }
    if (outgoingHost_->text().isEmpty()) {
        outgoingHost_->setText(preset->smtpHost);
    }
}

Security ManualForm::incomingSecurity() const {
    return securityOf(incomingSecurity_);
}

Security ManualForm::outgoingSecurity() const {
    return securityOf(outgoingSecurity_);
}

} // namespace wrenlow::app
