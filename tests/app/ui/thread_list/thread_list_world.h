/*
 * Builds a shown window around a real MailStore so tests can drive the thread list the way a
 * person would. ListWindow is an AppRoot whose screen is an empty column and which hands back the
 * given store. ListWorld owns the StoreWorld, the store and the window; it starts the store with
 * either the seeded accounts or the demo account, puts a ThreadList into the column and records
 * every conversation the list's open callback receives. Tests call refresh after changing the
 * store, so the list applies pending updates and lays out its rows before anything is read. The
 * remaining helpers map between ids, rows and subjects through the list's model, and they drive
 * clicks, the in-app menu and the toast.
 */
#pragma once

// A window with the thread list over a real store: the demo account (no server) or accounts the
// test seeds, and helpers that drive the rows as a person would.

#include "app/main/app_root.h"
#include "app/models/thread/email_thread.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "app/theme/olv.h"
#include "app/ui/thread_list/thread_list.h"
#include "app/ui/thread_list/thread_list_model.h"
#include "app/ui/thread_list/thread_list_view.h"
#include "app/ui/widgets/menu_popup.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/toast_widget.h"
#include "app/ui/widgets/window_context.h"
#include "mail/mime/message_builder.h"
#include "support/store_world.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace wrenlow::test {

// Lets gtest print QString values in quotes in failure messages, instead of showing raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// A window root whose screen is an empty column the test fills.
class ListWindow : public app::AppRoot {
public:
    // rebuild runs in the body, after store_ is set in the initialiser list, so mailStore()
    // already returns the store while the window is built.
    explicit ListWindow(app::MailStore* store) : AppRoot(new app::Olv), store_(store) { rebuild(); }
    app::MailStore* mailStore() override { return store_; }

protected:
    // Zero margins and spacing, so the list fills the column exactly and the row geometry that
    // tests read depends only on the list itself.
    QWidget* buildScreen() override {
        auto* screen = new QWidget;
        auto* layout = new QVBoxLayout(screen);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return screen;
    }

private:
    // Not owned here: ListWorld owns the store and outlives the window.
    app::MailStore* store_;
};

struct ListWorld {
    StoreWorld world;
    std::unique_ptr<app::MailStore> store;
    std::unique_ptr<ListWindow> window;
    app::ThreadList* list = nullptr;
    // Each call appends, so a conversation opened twice appears twice.
    QStringList opened; // what the selection callback was given

    // A started store: the seeded accounts, else the demo account.
    explicit ListWorld(QSize size = QSize(420, 900),
                       const QList<app::AccountConfig>& accounts = {}) {
        // Motion stays off for every test unless the test turns it on itself, as the retiring test
        // does.
        app::setMotionEnabled(false);
        if (!accounts.isEmpty()) {
            world.seed(accounts);
        }
        store = world.make();
        // init may take up to 30 seconds here; the demo account is added only after it has
        // finished.
        runTask(store->init(), 30000);
        if (accounts.isEmpty()) {
            runTask(store->addDemoAccount());
            // Rows exist only once the demo account's threads are in the store, so the constructor
            // waits for them.
            EXPECT_TRUE(waitUntil([this] { return !store->threads().isEmpty(); }));
        }
        window = std::make_unique<ListWindow>(store.get());
        window->resize(size);
        // The callback records the id and selects it in the store; tests use opened to tell
        // opening apart from selecting.
        list = new app::ThreadList(
            *store, window->olv(),
            [this](const app::EmailThread& thread) {
                opened.append(thread.id());
                store->selectThread(thread.id());
            },
            window->screen());
        window->screen()->layout()->addWidget(list);
        window->show();
        // Makes the window active so that key clicks and focus in the input tests reach the view.
        QApplication::setActiveWindow(window.get());
        // Until the viewport has a real height, visualRect and click points for rows are
        // meaningless.
        EXPECT_TRUE(waitUntil([this] { return list->view()->viewport()->height() > 100; }));
        refresh();
    }
    // The window goes first because its list was built over *store; disposing of the store while
    // the list still exists would leave the list pointing into a disposed store.
    ~ListWorld() {
        window.reset();
        store->dispose();
    }

    // Applies what changed in the store, as the next frame would, and lays the rows out.
    void refresh() {
        list->flushUpdates();
        list->view()->layoutNow();
    }

    app::ThreadListModel& model() const { return *list->model(); }
    app::ThreadListView& view() const { return *list->view(); }
    QString idAt(int row) const { return model().idAt(row); }
    // Negative when the model has no row for id; tests use rowOf(id) < 0 as "gone from the list".
    int rowOf(const QString& id) const { return model().rowOfThread(id); }
    // Returns the first row whose subject matches, or -1 when none does.
    int rowWithSubject(const QString& subject) const {
        for (int r = 0; r < model().threadCount(); ++r) {
            if (model().threadAt(r).rowSubject() == subject) {
                return r;
            }
        }
        return -1;
    }
    QPoint centreOf(int row) const { return view().visualRect(model().index(row)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(view().viewport(), Qt::LeftButton, modifiers, centreOf(row));
    }
    // Looks the id up in the store's current list and returns a copy; nullopt once the store no
    // longer lists it, for example after it is archived, deleted or snoozed.
    std::optional<app::EmailThread> thread(const QString& id) const {
        for (const app::EmailThread& t : store->threads()) {
            if (t.id() == id) {
                return t;
            }
        }
        return std::nullopt;
    }

    // The in-app context menu now open, and choosing one of its entries by value.
    app::MenuPopup* popup() const { return window->findChild<app::MenuPopup*>(); }
    // Waits for an open popup, then picks the first entry whose value matches, skipping null
    // separators. Returns false when no popup opens or no entry matches.
    bool choose(const QString& value) {
        if (!waitUntil([this] { return popup() && popup()->isOpen(); })) {
            return false;
        }
        app::MenuPopup* menu = popup();
        const app::MenuEntries& entries = menu->entries();
        for (int i = 0; i < entries.size(); ++i) {
            if (entries[i] && entries[i]->value == value) {
                menu->choose(i);
                return true;
            }
        }
        return false;
    }
    // Empty when no toast widget is showing.
    QString toastText() const {
        auto* toast = qobject_cast<app::ToastWidget*>(app::currentToast(list));
        return toast ? toast->message() : QString();
    }

    // ---- the demo account
    app::MailStore::AccountPtr demo() const {
        for (const app::MailStore::AccountPtr& account : store->accountRecords()) {
            if (account->kind == app::AccountKind::demo) {
                return account;
            }
        }
        return nullptr;
    }
    std::optional<app::MailboxInfo> demoFolder(app::MailboxRole role) const {
        for (const app::MailboxInfo& box : store->mailboxesOf(demo()->id)) {
            if (app::mailboxHasRole(box, role)) {
                return box;
            }
        }
        return std::nullopt;
    }
    // Adds conversations with one message each (from a person of their own) to the demo
    // Inbox, `hoursAgo` for the first and an hour older for each next one. Their ids.
    QStringList addConversations(int count, int hoursAgo, bool seen = true,
                                 const QString& prefix = QStringLiteral("p")) {
        // Static, so uids and person names keep counting across every call and every test in the
        // process. For example, the first call with count 2 makes p70000 and p70001, and the next
        // call starts at p70002.
        static quint32 uid = 70000;
        const app::MailStore::AccountPtr account = demo();
        const QString key = app::poolKeyFor(account->id, *demoFolder(app::MailboxRole::Inbox));
        // Appends to the Inbox pool that is already there and writes the whole pool back, so the
        // demo messages stay.
        QList<mail::MessagePtr> pool = store->pool(key);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QSet<QString> subjects;
        for (int i = 0; i < count; ++i) {
            mail::MessageBuilder b;
            const QString person = prefix + QString::number(uid);
            subjects.insert(QStringLiteral("Note ") + person);
            b.setFrom(
                 {QStringLiteral("Person ") + person, person + QStringLiteral("@example.test")})
                .setTo({{account->displayName, account->email}})
                .setSubject(QStringLiteral("Note ") + person)
                .setDate(now.addSecs(-qint64(hoursAgo + i) * 3600))
                .setMessageId("<" + person.toUtf8() + "@list.test>")
                .setText(QStringLiteral("Text of ") + person);
            mail::MessagePtr m = b.build();
            m->setUid(uid++);
            m->setSeen(seen);
            pool.append(m);
        }
        store->setPool(key, pool);
        // Ids are collected by subject from the store's threads, so they come back in list order
        // rather than in creation order, and only for conversations the store lists right now.
        QStringList ids; // in list order
        for (const app::EmailThread& t : store->threads()) {
            if (subjects.contains(t.rowSubject())) {
                ids.append(t.id());
            }
        }
        return ids;
    }
};

} // namespace wrenlow::test
