/*
 * Builds the scrolling base that every settings page shares. The constructor makes a body widget
 * holding a vertical column, which starts with the title as a heading. Subclasses then append
 * cards, section labels and notes in the order they should appear, and call finish last. A
 * StoreUpdates object created here calls the subclass's refresh when the store changes, and
 * refreshNow runs the same refresh at once.
 */
#include "app/ui/settings/settings_page.h"

#include "app/state/mail_store.h"
#include "app/ui/settings/settings_card.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/section_label.h"
#include "app/ui/widgets/store_updates.h"

#include <QVBoxLayout>

namespace wrenlow::app {

SettingsPage::SettingsPage(MailStore& store, QString key, QString title, QWidget* parent)
    : QScrollArea(parent), store_(store), key_(std::move(key)), title_(std::move(title)) {
    // A resizable widget is kept at the viewport's width, and with the horizontal bar off the
    // column never scrolls sideways.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(title_);
    viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(28, 22, 28, 28);
    column_->setSpacing(10);
    auto* heading = settings_style::title(title_, 22, QFont::Bold);
    heading->setAccessibleName(title_);
    column_->addWidget(heading);
    column_->addSpacing(6);
    setWidget(body);
    // The scroll area fills its widget by default; the sheet's surface shows through.
    body->setAutoFillBackground(false);
    // The callback goes through the virtual refresh, so it reaches the concrete page's override.
    updates_ = new StoreUpdates(
        &store_, [this] { refresh(); }, this);
}

void SettingsPage::refreshNow() {
    refresh();
}

// The card goes to the end of the column, so the call order of the add helpers is the order on
// screen.
SettingsCard* SettingsPage::addCard() {
    auto* card = new SettingsCard;
    column_->addWidget(card);
    return card;
}

QWidget* SettingsPage::addSectionLabel(const QString& text) {
    auto* label = new SectionLabel(text);
    // This extra gap comes on top of the column's spacing, which sets a new section apart from the
    // row above it.
    column_->addSpacing(10);
    column_->addWidget(label);
    return label;
}

QWidget* SettingsPage::addNote(const QString& text) {
    auto* note = settings_style::paragraph(text, 12);
    note->setContentsMargins(4, 2, 4, 2);
    column_->addWidget(note);
    return note;
}

void SettingsPage::finish() {
    // The stretch takes all leftover height, so a short page keeps its parts at the top; anything
    // added after this lands below the stretch.
    column_->addStretch(1);
}

} // namespace wrenlow::app
