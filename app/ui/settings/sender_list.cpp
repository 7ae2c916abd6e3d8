/*
 * Keeps one row per address in a titled card, in sorted order, and creates or deletes only the
 * rows whose address entered or left the set. Each row's button calls the shared action with that
 * row's own address. The widget stays hidden while the set is empty.
 */
#include "app/ui/settings/sender_list.h"

#include "app/ui/settings/settings_card.h"
#include "app/ui/settings/settings_row.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/section_label.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace wrenlow::app {

SenderList::SenderList(QString sectionTitle, QString rowDescription, QString buttonLabel,
                       std::function<void(const QString& address)> action, QWidget* parent)
    : QWidget(parent), rowDescription_(std::move(rowDescription)),
      buttonLabel_(std::move(buttonLabel)), action_(std::move(action)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SectionLabel(sectionTitle));
    card_ = new SettingsCard;
    column->addWidget(card_);
    setAccessibleName(sectionTitle);
    setVisible(false);
}

void SenderList::setSenders(const QSet<QString>& senders) {
    // Removal runs first, so the surviving rows, still in sorted order, fill the card's leading
    // positions.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!senders.contains(it.key())) {
            card_->removeRow(it.value());
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    QStringList sorted(senders.begin(), senders.end());
    sorted.sort();
    // Inserting each new address at its sorted index keeps the card ordered. For rows {b, d} and
    // senders {a, b, c, d}, a goes in at 0, then c at 2, giving a, b, c, d.
    for (int i = 0; i < sorted.size(); ++i) {
        if (!rows_.contains(sorted[i])) {
            QWidget* row = makeRow(sorted[i]);
            rows_.insert(sorted[i], row);
            card_->insertRow(i, row);
        }
    }
    setVisible(!rows_.isEmpty());
}

QWidget* SenderList::makeRow(const QString& address) {
    QPushButton* button = settings_style::secondaryButton(buttonLabel_);
    button->setAccessibleName(buttonLabel_);
    button->setAccessibleDescription(address);
    // The address is captured by value, so each button reports its own row even after other rows
    // change.
    connect(button, &QPushButton::clicked, this, [this, address] {
        if (action_) {
            action_(address);
        }
    });
    return new SettingsRow(address, rowDescription_, button);
}

} // namespace wrenlow::app
