/*
 * A line edit bound to the store's search query in both directions. Each user edit calls setSearch
 * directly. StoreUpdates calls sync, which copies the store's query back only when it differs, so
 * the text is not rewritten under the cursor while typing. The clear button is a child of the
 * field, placed over its right edge by placeClear. The button's visibility follows whether the
 * field holds text.
 */
#include "app/ui/thread_list/search_bar.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/chrome_icon_button.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace wrenlow::app {

SearchBar::SearchBar(MailStore& store, Olv& olv, QWidget* parent)
    : QWidget(parent), store_(store), updates_(new StoreUpdates(
                                          &store, [this] { sync(); }, this)),
      field_(new QLineEdit(this)), clear_(nullptr) {
    setObjectName(QStringLiteral("searchBar"));
    setFixedHeight(height);
    field_->setPlaceholderText(QStringLiteral("Search mail…"));
    field_->setAccessibleName(QStringLiteral("Search mail"));
    // Qt's own clear button is off; the ChromeIconButton below takes its place.
    field_->setClearButtonEnabled(false);
    field_->addAction(makeIcon(IconKind::search, olv.textTertiary(), 15),
                      QLineEdit::LeadingPosition);
    clear_ = new ChromeIconButton(
        IconKind::close, QStringLiteral("Clear search"),
        [this] {
            field_->clear();
            // clear() does not emit textEdited, so the store is told explicitly here.
            store_.setSearch(QString());
            field_->setFocus(Qt::OtherFocusReason);
        },
        field_);
    clear_->hide();
    // The clear button sits inside the field's right edge.
    field_->setTextMargins(0, 0, ChromeIconButton::side, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 8);
    layout->addWidget(field_);
    // textEdited fires only for user edits, not for setText in sync, so copying the store's query
    // back never loops into setSearch.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        store_.setSearch(text);
    });
    // Fills the field from the store's current query.
    sync();
}

void SearchBar::flushUpdates() {
    updates_->flush();
}

void SearchBar::sync() {
    // The store's text wins when it changed elsewhere (search closed, cleared).
    if (store_.searchQuery() != field_->text()) {
        field_->setText(store_.searchQuery());
    }
    clear_->setVisible(!field_->text().isEmpty());
}

void SearchBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Re-reads the query on each show, so text changed while hidden shows correctly.
    sync();
    field_->setFocus(Qt::OtherFocusReason);
    // The QPointer guards the deferred call in case the field is destroyed before the event loop
    // turns.
    QPointer<QLineEdit> field = field_;
    QTimer::singleShot(0, this, [field] {
        if (field && field->isVisible()) {
            field->setFocus(Qt::OtherFocusReason);
        }
    });
}

void SearchBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Runs only on resize, so the button follows the field's size.
    placeClear();
}

void SearchBar::placeClear() {
    const int side = ChromeIconButton::side;
    // Right-aligned with a 6 px gap and centred vertically. For example, if side were 24 on a 300
    // × 36 field, the button would sit at (270, 6).
    clear_->setGeometry(field_->width() - side - 6, (field_->height() - side) / 2, side, side);
}

} // namespace wrenlow::app
