// The thread list: the middle column (header, search bar, rows) over the demo account with a
// few more conversations, in its states, with its menus, the bulk bar and swipes.
#include "app/main/wrenlow_app.h"
#include "app/models/thread/email_thread.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "app/theme/olv.h"
#include "app/ui/thread_list/folder_choice.h"
#include "app/ui/thread_list/list_header.h"
#include "app/ui/thread_list/search_bar.h"
#include "app/ui/thread_list/thread_list.h"
#include "app/ui/thread_list/thread_list_model.h"
#include "app/ui/thread_list/thread_list_view.h"
#include "app/ui/widgets/window_context.h"
#include "gallery.h"
#include "mail/mime/message_builder.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace wrenlow::app;
using wrenlow::gallery::Scene;
using wrenlow::gallery::SceneContext;
using wrenlow::gallery::SceneRegistration;
using wrenlow::mail::MailAddress;
using wrenlow::mail::MessageBuilder;
using wrenlow::mail::MessagePtr;

namespace {

// The shared screen name that groups every scene in this file.
const QString kScreen = QStringLiteral("thread_list");

// A few more conversations in the demo Inbox: a flagged one, one with an attachment, one
// between the same people on two subjects, a group thread, older dates.
MailStore::AccountPtr demoAccount(MailStore& store) {
    // Returns the first account whose kind is demo, or null if there is none. Every caller except
    // the move_to_folder scene checks for null.
    for (const MailStore::AccountPtr& account : store.accountRecords()) {
        if (account->kind == AccountKind::demo) {
            return account;
        }
    }
    return nullptr;
}

// Shows one of the demo account's folders.
void showDemoFolder(SceneContext& ctx, MailboxRole role) {
    MailStore& store = ctx.store();
    const MailStore::AccountPtr demo = demoAccount(store);
    if (!demo) {
        return;
    }
    // The account is selected and settled first, so the folders read below belong to it. If no
    // demo account exists, the function returns without changing the selection.
    ctx.keep(store.selectAccount(demo->id));
    ctx.settle();
    // Every mailbox with the given role is selected in turn. If more than one has the role, the
    // last one in the list stays selected.
    for (const MailboxInfo& box : store.mailboxesOf(demo->id)) {
        if (mailboxHasRole(box, role)) {
            ctx.keep(store.selectMailbox(box));
        }
    }
    ctx.settle();
}

void addSamples(MailStore& store) {
    const MailStore::AccountPtr demo = demoAccount(store);
    if (!demo) {
        return;
    }
    // If several mailboxes have the Inbox role, the last one wins. Without any inbox, no samples
    // are added.
    std::optional<MailboxInfo> inbox;
    for (const MailboxInfo& box : store.mailboxesOf(demo->id)) {
        if (mailboxHasRole(box, MailboxRole::Inbox)) {
            inbox = box;
        }
    }
    if (!inbox) {
        return;
    }
    const MailAddress me{demo->displayName, demo->email};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    quint32 uid = 50000;
    QList<MessagePtr> extra;
    auto add = [&](const MailAddress& from, QList<MailAddress> cc, const QString& subject,
                   qint64 hoursAgo, const QString& text, bool seen, bool flagged = false,
                   bool attachment = false) {
        MessageBuilder b;
        // The date is hoursAgo hours before the current UTC time. For example, 24 * 40 = 960 hours
        // puts the book-club message 40 days back.
        b.setFrom(from).setTo({me}).setSubject(subject).setDate(now.addSecs(-hoursAgo * 3600));
        // Cc is set only when the list is not empty.
        if (!cc.isEmpty()) {
            b.setCc(cc);
        }
        b.setMessageId("<gallery." + QByteArray::number(uid) + "@wrenlow.example>");
        b.setText(text);
        if (attachment) {
            b.addAttachment(QStringLiteral("floor-plan.pdf"), "application/pdf",
                            QByteArray("%PDF-1.4\n%%EOF\n"));
        }
        MessagePtr m = b.build();
        // The UID is assigned after the message is built, and the counter then moves on to the
        // next number.
        m->setUid(uid++);
        m->setSeen(seen);
        m->setFlagged(flagged);
        extra.append(m);
    };
    const MailAddress maya{QStringLiteral("Maya Chen"),
                           QStringLiteral("maya.chen@atelier.example")};
    const MailAddress jonas{QStringLiteral("Jonas Berg"), QStringLiteral("jonas@berg.example")};
    const MailAddress ana{QStringLiteral("Ana Lima"), QStringLiteral("ana.lima@studio.example")};
    // Sam has an empty display name and only an address.
    const MailAddress sam{QString(), QStringLiteral("sam.okafor@fieldwork.example")};
    const MailAddress ruth{QStringLiteral("Ruth van der Vogel"),
                           QStringLiteral("ruth@vogel.example")};
    // The trailing arguments are seen, flagged and attachment. This first message is unread,
    // flagged and carries the PDF.
    add(maya, {}, QStringLiteral("Studio move — new floor plan"), 1,
        QStringLiteral("Here is the plan for the new studio. Desks by the windows, the "
                       "printer moves to the back room."),
        false, true, true);
    add(maya, {}, QStringLiteral("Lunch on Friday?"), 30,
        QStringLiteral("The new ramen place opened round the corner. Friday at 12:30?"), true);
    // These two messages share a subject, apart from the Re: prefix, and copy each other's
    // senders, so they form a three-person exchange.
    add(jonas, {ana, sam}, QStringLiteral("Offsite agenda"), 52,
        QStringLiteral("Draft agenda attached below. Please add anything I missed by Wednesday."),
        true);
    add(ana, {jonas, sam}, QStringLiteral("Re: Offsite agenda"), 49,
        QStringLiteral("Added a slot for the roadmap review and a longer lunch."), false);
    add(sam, {}, QStringLiteral("Field recordings from the coast"), 24 * 5,
        QStringLiteral("Uploaded the recordings from last weekend: gulls, waves and one very "
                       "loud lighthouse."),
        true, true);
    add(ruth, {}, QStringLiteral("Book club: next title"), 24 * 40,
        QStringLiteral("Voting closes Sunday. The shortlist has four novels and a memoir."), true);
    // The samples are appended to the inbox's existing pool under its pool key, so the demo
    // messages already in it stay.
    const QString key = poolKeyFor(demo->id, *inbox);
    QList<MessagePtr> pool = store.pool(key);
    pool.append(extra);
    store.setPool(key, pool);
}

// Raw pointers to widgets that pane creates under the column widget. Qt parenting owns them, not
// this struct.
struct Pane {
    ListHeader* header = nullptr;
    SearchBar* search = nullptr;
    ThreadList* list = nullptr;
};

// The middle column as the layouts place it: beside the sidebar in the wide layout (348 wide),
// filling the content surface in the foldable one, the whole window (without the header, the
// top bar stands there) in the narrow one.
Pane pane(SceneContext& ctx, const std::function<void(MailStore&)>& prepare = {}) {
    ctx.settle();
    MailStore& store = ctx.store();
    addSamples(store);
    // prepare runs after the samples are added and before any widget is built, so state it sets,
    // such as an open search, is already in the store when the header, search bar and list are
    // created.
    if (prepare) {
        prepare(store);
    }
    QWidget* backdrop = ctx.backdrop(false);
    ctx.setContent(backdrop);
    // Widths of 1100 or more count as wide, widths under 720 as narrow, and anything between as
    // foldable. For example, at 600 the left margin is 10 and the header is hidden. At 1280 the
    // margin is 264 and the column is fixed at 348.
    const bool wide = ctx.width() >= 1100;
    const bool narrow = ctx.width() < 720;
    auto* row = new QHBoxLayout(backdrop);
    row->setContentsMargins(narrow ? 10 : 264, 10, 10, 10);
    row->setSpacing(0);
    auto* column = new QWidget(backdrop);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    Pane p;
    p.header = new ListHeader(store, ctx.olv(), column);
    p.header->setVisible(!narrow);
    layout->addWidget(p.header);
    p.search = new SearchBar(store, ctx.olv(), column);
    // The search bar is visible only when the store reports search as open, which scenes arrange
    // through prepare.
    p.search->setVisible(store.searchOpen());
    layout->addWidget(p.search);
    p.list = new ThreadList(
        store, ctx.olv(), [&store](const EmailThread& t) { store.selectThread(t.id()); }, column);
    layout->addWidget(p.list, 1);
    if (wide) {
        column->setFixedWidth(348);
        row->addWidget(column);
        row->addStretch(1);
    } else {
        row->addWidget(column, 1);
    }
    // The pending updates are flushed so that the rows and header show the store's current state
    // before the wait.
    p.list->flushUpdates();
    p.header->flushUpdates();
    // Let the layouts give the column its size before rows are measured.
    ctx.waitUntil([&p] { return p.list->view()->viewport()->width() > 200; }, 2000);
    // Once the viewport has a real width, or the 2000 limit has passed, the rows are laid out
    // right away, so that visualRect and row indices are valid for the scene.
    p.list->view()->layoutNow();
    return p;
}

void swipeRow(ThreadList* list, int row, qreal dx) {
    ThreadListView* view = list->view();
    // The layout is done first, so that visualRect gives the row's real position.
    view->layoutNow();
    const QPoint at = view->visualRect(list->model()->index(row)).center();
    const QPointF global = view->viewport()->mapToGlobal(QPointF(at));
    // Only begin and update phases are sent, with no end phase, so the row is left mid-swipe for
    // the shot. A positive dx (90 for archive) swipes one way and a negative one (-110 for delete)
    // the other.
    for (Qt::ScrollPhase phase : {Qt::ScrollBegin, Qt::ScrollUpdate}) {
        // The same horizontal delta is used as both the pixel delta and the angle delta. The event
        // is not inverted.
        QWheelEvent event(QPointF(at), global, QPoint(int(dx), 0), QPoint(int(dx), 0), Qt::NoButton,
                          Qt::NoModifier, phase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }
}

// Returns the index of the first row whose subject matches. If none matches it returns 0, so a
// scene then falls back to the first row.
int rowWithSubject(ThreadList* list, const QString& subject) {
    for (int r = 0; r < list->model()->threadCount(); ++r) {
        if (list->model()->threadAt(r).rowSubject() == subject) {
            return r;
        }
    }
    return 0;
}

const SceneRegistration rows{Scene{kScreen, QStringLiteral("rows"), [](SceneContext& ctx) {
                                       pane(ctx);
                                   }}};

const SceneRegistration selected{
    Scene{kScreen, QStringLiteral("selected"), [](SceneContext& ctx) {
              Pane p = pane(ctx);
              const int row = rowWithSubject(p.list, QStringLiteral("Lunch on Friday?"));
              // The thread is selected through the store, as a click would do. The flush then
              // makes the list show the selection right away.
              ctx.store().selectThread(p.list->model()->idAt(row));
              p.list->flushUpdates();
          }}};

const SceneRegistration multiSelect{
    Scene{kScreen, QStringLiteral("multi_select"), [](SceneContext& ctx) {
              Pane p = pane(ctx);
              // Toggling three separate rows leaves rows 1, 3 and 4 selected together.
              p.list->toggleRow(1);
              p.list->toggleRow(3);
              p.list->toggleRow(4);
          }}};

const SceneRegistration contextMenu{
    Scene{kScreen, QStringLiteral("context_menu"), [](SceneContext& ctx) {
              Pane p = pane(ctx);
              ThreadListView* view = p.list->view();
              view->layoutNow();
              const QRect rect = view->visualRect(p.list->model()->index(1));
              // The menu is opened for row 1, at a point 40 pixels left of the row's center.
              ctx.keep(p.list->showContextMenu(
                  1, view->viewport()->mapToGlobal(rect.center() + QPoint(-40, 0))));
          }}};

const SceneRegistration swipeArchive{
    Scene{kScreen, QStringLiteral("swipe_archive"), [](SceneContext& ctx) {
              Pane p = pane(ctx);
              swipeRow(p.list, 1, 90);
          }}};

const SceneRegistration swipeDelete{
    Scene{kScreen, QStringLiteral("swipe_delete"), [](SceneContext& ctx) {
              Pane p = pane(ctx);
              swipeRow(p.list, 2, -110);
          }}};

const SceneRegistration unreadOnly{
    Scene{kScreen, QStringLiteral("unread_only"), [](SceneContext& ctx) {
              // The unread filter is switched before the widgets are built, so the list starts out
              // filtered.
              pane(ctx, [](MailStore& store) { store.toggleUnreadFilter(); });
          }}};

const SceneRegistration searchTypeMore{
    Scene{kScreen, QStringLiteral("search_type_more"), [](SceneContext& ctx) {
              pane(ctx, [](MailStore& store) {
                  store.openSearch();
                  store.setSearch(QStringLiteral("qz"));
              });
          }}};

const SceneRegistration searchNoResults{
    Scene{kScreen, QStringLiteral("search_no_results"), [](SceneContext& ctx) {
              Pane p = pane(ctx, [](MailStore& store) {
                  store.openSearch();
                  store.setSearch(QStringLiteral("quokka"));
              });
              // The wait lasts until the server search has finished. The list is then flushed so
              // that it shows the final results.
              ctx.waitUntil([&ctx] { return !ctx.store().serverSearching(); });
              p.list->flushUpdates();
          }}};

const SceneRegistration searchMatches{
    Scene{kScreen, QStringLiteral("search_matches"), [](SceneContext& ctx) {
              Pane p = pane(ctx, [](MailStore& store) {
                  store.openSearch();
                  store.setSearch(QStringLiteral("agenda"));
              });
              ctx.waitUntil([&ctx] { return !ctx.store().serverSearching(); });
              p.list->flushUpdates();
          }}};

const SceneRegistration emptyFolder{
    Scene{kScreen, QStringLiteral("empty_folder"), [](SceneContext& ctx) {
              Pane p = pane(ctx);
              // The view switches to Trash after the pane is built. The list and header are then
              // flushed so both show the new folder.
              showDemoFolder(ctx, MailboxRole::Trash);
              p.list->flushUpdates();
              p.header->flushUpdates();
          }}};

const SceneRegistration allCaughtUp{
    Scene{kScreen, QStringLiteral("all_caught_up"), [](SceneContext& ctx) {
              Pane p = pane(ctx);
              showDemoFolder(ctx, MailboxRole::Trash);
              // This is the same Trash view as the previous scene, with the unread filter also
              // switched on.
              ctx.store().toggleUnreadFilter();
              p.list->flushUpdates();
              p.header->flushUpdates();
          }}};

const SceneRegistration opening{
    Scene{kScreen,
          QStringLiteral("opening"),
          [](SceneContext& ctx) {
              QWidget* backdrop = ctx.backdrop(false);
              ctx.setContent(backdrop);
              // A store that has not started yet.
              auto* fresh = new MailStore(MailStoreOptions{}, backdrop);
              auto* layout = new QHBoxLayout(backdrop);
              // This uses the same margin rule as pane: 10 under a width of 720, otherwise 264.
              layout->setContentsMargins(ctx.width() < 720 ? 10 : 264, 10, 10, 10);
              layout->addWidget(new ThreadList(*fresh, ctx.olv(), {}, backdrop));
          },
          {1280, 600}}};

const SceneRegistration moveToFolder{Scene{
    kScreen,
    QStringLiteral("move_to_folder"),
    [](SceneContext& ctx) {
        pane(ctx);
        const MailStore::AccountPtr demo = demoAccount(ctx.store());
        // The folder chooser is parented to the app window. Its choices are the demo account's
        // mailboxes as filtered by moveDestinations.
        ctx.keep(chooseFolder(&ctx.app(), moveDestinations(ctx.store().mailboxesOf(demo->id))));
    },
    {1280, 600}}};

} // namespace
