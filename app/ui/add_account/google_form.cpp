/*
 * Holds the Google sign-in step with two alternative panels. The simple panel has a note and a
 * name; the advanced panel has the email, name and OAuth client ID and secret. arrange shows
 * exactly one of them, chosen by advancedShown. The advanced panel is shown until setClient
 * supplies a non-blank client ID, and again after openAdvanced. The getters read from whichever
 * panel is showing, and the main button raises continueRequested for the sheet to act on.
 */
#include "app/ui/add_account/google_form.h"

#include "app/ui/add_account/form_footer.h"
#include "app/ui/settings/form_row.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/group_card.h"
#include "app/ui/widgets/section_label.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wrenlow::app {

GoogleForm::GoogleForm(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    simple_ = new QWidget;
    auto* simpleColumn = new QVBoxLayout(simple_);
    simpleColumn->setContentsMargins(0, 0, 0, 0);
    simpleColumn->setSpacing(12);
    simpleColumn->addWidget(settings_style::paragraph(
        QStringLiteral("Your browser will open to sign in with Google. Wrenlow detects the "
                       "address automatically and only ever talks to Gmail's own servers."),
        13));
    simpleColumn->addWidget(new SectionLabel(QStringLiteral("Optional")));
    auto* simpleCard = new GroupCard;
    simpleName_ = new FormRow(QStringLiteral("Name"), QStringLiteral("Display name"));
    simpleCard->addRow(simpleName_);
    simpleColumn->addWidget(simpleCard);
    column->addWidget(simple_);

    advanced_ = new QWidget;
    auto* advancedColumn = new QVBoxLayout(advanced_);
    advancedColumn->setContentsMargins(0, 0, 0, 0);
    advancedColumn->setSpacing(12);
    advancedColumn->addWidget(new SectionLabel(QStringLiteral("Account")));
    auto* accountCard = new GroupCard;
    email_ = new FormRow(QStringLiteral("Email"), QStringLiteral("Optional — auto-detected"));
    email_->field()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    name_ = new FormRow(QStringLiteral("Name"), QStringLiteral("Optional"));
    accountCard->addRow(email_);
    accountCard->addRow(name_);
    advancedColumn->addWidget(accountCard);
    advancedColumn->addWidget(new SectionLabel(QStringLiteral("Google OAuth client")));
    auto* clientCard = new GroupCard;
    clientId_ = new FormRow(QStringLiteral("Client ID"),
                            QStringLiteral("1234567890-abc.apps.googleusercontent.com"));
    clientSecret_ = new FormRow(QStringLiteral("Secret"), QStringLiteral("GOCSPX-…"), true);
    clientCard->addRow(clientId_);
    clientCard->addRow(clientSecret_);
    advancedColumn->addWidget(clientCard);
    advancedColumn->addWidget(settings_style::paragraph(
        QStringLiteral("Create an OAuth client of the “Desktop app” kind once in Google Cloud "
                       "Console (APIs & Services → Credentials) and paste its ID and secret "
                       "here. Set the OAuth consent screen to “In production” so sign-ins do "
                       "not expire every week."),
        12));
    column->addWidget(advanced_);

    footer_ = new FormFooter(QStringLiteral("Continue with Google"));
    column->addWidget(footer_);
    // Clicks made while the button shows progress are ignored, so the sign-in cannot start twice.
    connect(footer_->mainButton(), &QPushButton::clicked, this, [this] {
        if (!footer_->mainButton()->isBusy()) {
            Q_EMIT continueRequested();
        }
    });

    advancedButton_ =
        settings_style::textButton(QStringLiteral("Advanced: use a different OAuth client"));
    connect(advancedButton_, &QPushButton::clicked, this, &GoogleForm::openAdvanced);
    auto* advancedRow = new QHBoxLayout;
    advancedRow->addStretch(1);
    advancedRow->addWidget(advancedButton_);
    column->addLayout(advancedRow);
    column->addStretch(1);
    // configured_ is still false here, so the advanced panel shows until setClient says otherwise.
    arrange();
}

void GoogleForm::setClient(const QString& clientId, const QString& clientSecret) {
    clientId_->setText(clientId);
    clientSecret_->setText(clientSecret);
    // A client ID made only of spaces counts as not configured and leaves the advanced panel open.
    configured_ = !clientId.trimmed().isEmpty();
    arrange();
}

void GoogleForm::openAdvanced() {
    // There is no way back: once opened, the advanced panel stays shown for the life of the form.
    if (advancedOpen_) {
        return;
    }
    advancedOpen_ = true;
    // The name typed so far moves to the advanced part's field.
    if (name_->text().isEmpty()) {
        // A name already typed in the advanced field is kept rather than replaced.
        name_->setText(simpleName_->text());
    }
    arrange();
    email_->field()->setFocus(Qt::OtherFocusReason);
}

bool GoogleForm::advancedShown() const {
    return !configured_ || advancedOpen_;
}

void GoogleForm::arrange() {
    const bool advanced = advancedShown();
    simple_->setVisible(!advanced);
    advanced_->setVisible(advanced);
    advancedButton_->setVisible(!advanced);
}

QString GoogleForm::email() const {
    // The simple panel has no address field, so it gives an empty address there.
    return advancedShown() ? email_->text() : QString();
}

QString GoogleForm::name() const {
    return advancedShown() ? name_->text() : simpleName_->text();
}

QString GoogleForm::clientId() const {
    // Read from the advanced fields even while they are hidden; setClient fills these fields with
    // the configured client.
    return clientId_->text();
}

QString GoogleForm::clientSecret() const {
    return clientSecret_->text();
}

} // namespace wrenlow::app
