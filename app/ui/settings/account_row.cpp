/*
 * Lays out one account as an avatar, a title and address column that takes the spare width, and a
 * Settings… button. The button emits settingsRequested with the id stored at construction.
 * setAccount refreshes the labels and avatar from a config so a row can be updated in place, but
 * it leaves id_ unchanged.
 */
#include "app/ui/settings/account_row.h"

#include "app/services/avatar/avatar_identity.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/sender_avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wrenlow::app {

AccountRow::AccountRow(const AccountConfig& account, QWidget* parent)
    : QWidget(parent), id_(account.id) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    // The avatar starts with only name and email. setAccount at the end of the constructor sets it
    // again with colour and avatar URL.
    avatar_ = new SenderAvatar(account.displayName, account.email, 32);
    row->addWidget(avatar_);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    title_ = settings_style::title(QString(), 13, QFont::Medium);
    address_ = settings_style::secondary(QString(), 11.5);
    text->addWidget(title_);
    text->addWidget(address_);
    row->addLayout(text, 1);
    settings_ = settings_style::secondaryButton(QStringLiteral("Settings…"));
    connect(settings_, &QPushButton::clicked, this, [this] { Q_EMIT settingsRequested(id_); });
    row->addWidget(settings_);
    setAccount(account);
}

void AccountRow::setAccount(const AccountConfig& account) {
    const QString name = account.displayName.trimmed();
    // With a blank display name, the title shows the email and the address line is hidden so the
    // address is not shown twice.
    title_->setText(name.isEmpty() ? account.email : name);
    address_->setText(account.email);
    address_->setVisible(!name.isEmpty());
    avatar_->setPerson(account.displayName, account.email, accountColor(account),
                       account.avatarUrl);
    setAccessibleName(title_->text());
    settings_->setAccessibleName(QStringLiteral("Settings…"));
    // The description carries the title, so the button says which account's settings it opens.
    settings_->setAccessibleDescription(title_->text());
}

QString AccountRow::title() const {
    return title_->text();
}

} // namespace wrenlow::app
