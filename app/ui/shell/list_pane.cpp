/*
 * Stacks the registered list header, a one-pixel divider, the search bar and the thread list in a
 * margin-free column, with the thread list taking all spare height. The header and divider follow
 * a flag kept across sync calls. The search bar follows the store's search state each time sync
 * runs.
 */
#include "app/ui/shell/list_pane.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/shell/shell_style.h"

#include <QVBoxLayout>

namespace wrenlow::app {

ListPane::ListPane(MailStore& store, Olv& olv, QWidget* parent)
    : QWidget(parent), store_(store), header_(ScreenSlots::listHeader(store, olv, this)),
      divider_(new QWidget(this)), searchBar_(ScreenSlots::searchBar(store, olv, this)),
      threadList_(ScreenSlots::threadList(store, olv, this)) {
    setObjectName(QStringLiteral("listPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    // Re-applies the separator colour through followLook, so the divider's background tracks the
    // theme's separator colour.
    shell_style::followLook(divider_, olv, [divider = divider_, &olv] {
        shell_style::setPaletteColor(divider, QPalette::Window, olv.separator());
    });
    layout->addWidget(header_);
    layout->addWidget(divider_);
    layout->addWidget(searchBar_);
    layout->addWidget(threadList_, 1);
    sync();
}

void ListPane::setHeaderShown(bool shown) {
    headerShown_ = shown;
    header_->setVisible(shown);
    divider_->setVisible(shown);
}

void ListPane::sync() {
    searchBar_->setVisible(store_.searchOpen());
    header_->setVisible(headerShown_);
    divider_->setVisible(headerShown_);
}

} // namespace wrenlow::app
