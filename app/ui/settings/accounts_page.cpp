/*
 * Builds the Accounts settings page from three parts: a card of account rows, a card holding the
 * bundle's Import and Export buttons, and an Add Account button below them. The constructor lays
 * these out, calls finish(), then calls refresh() so the account rows are present from the start.
 * refresh() reconciles rows_ with the store's account records. It removes rows of accounts that
 * are gone, updates existing rows and moves them into store order, and creates new rows wired to
 * open that account's settings.
 */
#include "app/ui/settings/accounts_page.h"

#include "app/state/mail_store.h"
#include "app/ui/account_transfer/account_transfer.h"
#include "app/ui/settings/account_row.h"
#include "app/ui/settings/settings_card.h"
#include "app/ui/settings/settings_row.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/icons.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace wrenlow::app {

AccountsPage::AccountsPage(MailStore& store, bool nativeSettingsHost, QWidget* parent)
    : SettingsPage(store, QStringLiteral("accounts"), QStringLiteral("Accounts"), parent),
      nativeSettingsHost_(nativeSettingsHost) {
    // This card stays empty here; refresh() fills it with one row per account and hides it when
    // there are none.
    accounts_ = addCard();

    SettingsCard* bundle = addCard();
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    import_ = settings_style::secondaryButton(QStringLiteral("Import…"));
    export_ = settings_style::secondaryButton(QStringLiteral("Export…"));
    buttonRow->addWidget(import_);
    buttonRow->addWidget(export_);
    bundle->addRow(new SettingsRow(QStringLiteral("Account bundle"),
                                   QStringLiteral("Securely move accounts, credentials, spaces, "
                                                  "and portraits to another Wrenlow installation."),
                                   buttons));
    // Both transfer actions get the page and the nativeSettingsHost_ flag given to the
    // constructor.
    connect(import_, &QPushButton::clicked, this,
            [this] { importWrenlowAccounts(this, nativeSettingsHost_); });
    connect(export_, &QPushButton::clicked, this,
            [this] { exportWrenlowAccounts(this, nativeSettingsHost_); });

    add_ = settings_style::primaryButton(QStringLiteral("Add Account"));
    add_->setIcon(makeIcon(IconKind::plus, Qt::white, 15));
    connect(add_, &QPushButton::clicked, this, [this] { openAddAccount(this); });
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch();
    column()->addSpacing(4);
    column()->addLayout(addRow);
    // finish() runs once every card and the button row are in place, and only then does the first
    // refresh() fill the account card.
    finish();
    refresh();
}

QWidget* AccountsPage::accountRow(const QString& accountId) const {
    return rows_.value(accountId);
}

void AccountsPage::refresh() {
    const QList<MailStore::AccountPtr>& accounts = store().accountRecords();
    QStringList order;
    for (const MailStore::AccountPtr& account : accounts) {
        order.append(account->id);
    }
    // Stale rows go first; erase() returns the next iterator, so only the keep branch advances.
    // For example, with the store holding a and c and rows_ holding a and b, b's row is removed
    // here, then the loop below updates a at 0 and creates c at 1.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!order.contains(it.key())) {
            accounts_->removeRow(it.value());
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    bool hasRealAccount = false;
    for (int i = 0; i < accounts.size(); ++i) {
        const AccountConfig& account = *accounts[i];
        // Export is enabled as soon as any account is not a demo account; a list of only demo
        // accounts, or no accounts at all, leaves it disabled.
        hasRealAccount = hasRealAccount || account.kind != AccountKind::demo;
        // A known id reuses its row: the row takes the fresh config and is moved to index i, so
        // the card follows the store's order.
        if (AccountRow* row = rows_.value(account.id)) {
            row->setAccount(account);
            accounts_->placeRow(i, row);
            continue;
        }
        auto* row = new AccountRow(account);
        // The row reports its own id through settingsRequested, so the same lambda body serves
        // every row.
        connect(row, &AccountRow::settingsRequested, this,
                [this](const QString& id) { openAccountSettings(this, id); });
        rows_.insert(account.id, row);
        accounts_->insertRow(i, row);
    }
    // With no accounts the empty card is hidden rather than shown as a blank box.
    accounts_->setVisible(!accounts.isEmpty());
    export_->setEnabled(hasRealAccount);
}

} // namespace wrenlow::app
