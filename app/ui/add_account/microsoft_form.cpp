/*
 * Builds the Microsoft sign-in step from a paragraph, a card holding the optional name and the
 * client ID rows, and a footer whose main button emits continueRequested. The name() and
 * clientId() methods read those rows' current text.
 */
#include "app/ui/add_account/microsoft_form.h"

#include "app/ui/add_account/form_footer.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/group_card.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace wrenlow::app {

MicrosoftForm::MicrosoftForm(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(settings_style::paragraph(
        QStringLiteral("Wrenlow uses Microsoft’s modern PKCE sign-in and XOAUTH2 for Outlook.com "
                       "and Microsoft 365. Create a public desktop/mobile app registration once, "
                       "allow the localhost redirect, and paste its Application (client) ID "
                       "below."),
        13));
    auto* card = new GroupCard;
    name_ = new FormRow(QStringLiteral("Name"), QStringLiteral("Optional"));
    clientId_ = new FormRow(QStringLiteral("Client ID"), QStringLiteral("Application (client) ID"));
    card->addRow(name_);
    card->addRow(clientId_);
    column->addWidget(card);
    footer_ = new FormFooter(QStringLiteral("Continue with Microsoft"));
    column->addWidget(footer_);
    // A click while the footer's main button reports busy emits nothing, so repeated clicks in
    // that state never request a second continue.
    connect(footer_->mainButton(), &QPushButton::clicked, this, [this] {
        if (!footer_->mainButton()->isBusy()) {
            Q_EMIT continueRequested();
        }
    });
    // The stretch takes the leftover height, keeping the paragraph, card and footer packed at the
    // top.
    column->addStretch(1);
}

QString MicrosoftForm::name() const {
    return name_->text();
}

QString MicrosoftForm::clientId() const {
    return clientId_->text();
}

} // namespace wrenlow::app
