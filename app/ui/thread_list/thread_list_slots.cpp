// The thread list's place in the main window: the middle column's header, search bar and list.
#include "app/state/mail_store.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/thread_list/list_header.h"
#include "app/ui/thread_list/search_bar.h"
#include "app/ui/thread_list/thread_list.h"

namespace wrenlow::app {

namespace {

const bool registered = [] {
    ScreenSlots::setThreadList([](MailStore& store, Olv& olv, QWidget* parent) -> QWidget* {
        MailStore* s = &store;
        return new ThreadList(
            store, olv, [s](const EmailThread& thread) { s->selectThread(thread.id()); }, parent);
    });
    ScreenSlots::setListHeader([](MailStore& store, Olv& olv, QWidget* parent) -> QWidget* {
        return new ListHeader(store, olv, parent);
    });
    ScreenSlots::setSearchBar([](MailStore& store, Olv& olv, QWidget* parent) -> QWidget* {
        return new SearchBar(store, olv, parent);
    });
    return true;
}();

} // namespace

} // namespace wrenlow::app
