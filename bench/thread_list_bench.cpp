// The thread list over the unified Inbox of 100,000 messages (5 accounts of 20,000, about
// 20,000 conversations), restored from folder caches by a fresh store with accounts that
// cannot connect. Each step is timed with the list and, beside it, the same step of the store
// alone, so the list's share shows:
//
//   (a) new message   one message lands at the top of an Inbox (the pool replaced, as a sync
//                     merges it); store: the change and reading `threads`; list: the same
//                     change, the list's per-frame update and the repaint of its rows.
//   (b) scrolling     one page further down each frame, rows never painted before; store:
//                     the row values of the page (sender line, subject, preview, time); list:
//                     the scroll and the repaint.
//   (c) search        a word typed one character at a time once the search index is ready;
//                     store: setSearch and reading `threads`; list: the same, the update and
//                     the repaint.
//
// Runs inside the test world (the store keeps its accounts in the keyring):
//   tools/test-env build/<dir>/bench/thread_list_bench
// WRENLOW_BENCH_MESSAGES sets the total (default 100000); QT_QPA_PLATFORM defaults to
// offscreen.
#include "app/models/thread/email_thread.h"
#include "app/state/folder_cache/folder_cache_codec.h"
#include "app/state/mail_store.h"
#include "app/ui/thread_list/thread_list.h"
#include "app/ui/thread_list/thread_list_model.h"
#include "app/ui/thread_list/thread_list_view.h"
#include "app/ui/thread_list/thread_row_rules.h"
#include "app/ui/widgets/time_format.h"
#include "app/ui/widgets/window_context.h"
#include "mail/mime/mail_envelope.h"
#include "platform/secure_store.h"
#include "run_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace wrenlow::app {

// Lists the accounts' Inboxes as a connection would have (the accounts here never connect, and
// only listed mailboxes are searched).
class ThreadIndexTestAccess {
public:
    // Inserting under the account id gives the store one Inbox entry for that account; the six
    // values follow MailboxInfo's field order.
    static void listInbox(MailStore& store, const QString& accountId) {
        store.mailboxes_.insert(accountId, {MailboxInfo{QStringLiteral("INBOX"),
                                                        QStringLiteral("INBOX"),
                                                        QLatin1Char('/'),
                                                        MailboxRole::Inbox,
                                                        {},
                                                        true}});
    }
};

} // namespace wrenlow::app

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// The total is split evenly by integer division, so a total of 100,003 still gives 20,000 messages
// per account.
constexpr int kAccounts = 5;
// With 20,000 messages per account this gives 4,000 people per account; main also uses it to
// estimate how many conversations to wait for.
constexpr int kMessagesPerConversation = 5;

// Eight names, matching the `person % 8` that picks one.
const char* const kFirst[] = {"Ann", "Bob", "Cleo", "Dev", "Emil", "Fay", "Gus", "Hana"};
// Eighteen words, matching the `% 18` indexes used to build subjects.
const char* const kWords[] = {"budget", "launch",  "meeting", "draft",   "invoice", "trip",
                              "review", "photos",  "notes",   "plan",    "update",  "dinner",
                              "garden", "concert", "lease",   "payroll", "offsite", "recipe"};

// qEnvironmentVariableIntValue yields 0 for an unset or unparsable variable, so unset, zero,
// negative and non-numeric values all fall back.
int envInt(const char* name, int fallback) {
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// Message n of an account's Inbox: conversations of five with one person each, their
// messages spread over the mailbox's time span.
mail::MessagePtr generated(int account, int n, int perAccount) {
    // Precondition: perAccount must be at least 5, otherwise people is 0 and the modulo below
    // divides by zero.
    const int people = perAccount / kMessagesPerConversation;
    // Widening to qint64 keeps the product from overflowing int for large mailboxes; for example n
    // = 1 with 4,000 people gives person 3919.
    const int person = int((qint64(n) * 7919) % people);
    mail::MailEnvelope e;
    // Person 3919 gives kFirst[3919 % 8] = kFirst[7], so the name is "Hana Person3919".
    const QByteArray name = QByteArray(kFirst[person % 8]) + " Person" + QByteArray::number(person);
    // The address carries both the person and the account, so the same person number in two
    // accounts is two different senders.
    e.from = {{name, "p" + QByteArray::number(person) + ".a" + QByteArray::number(account) +
                         "@example.test"}};
    e.to = {{"", "me" + QByteArray::number(account) + "@example.test"}};
    // Continuing the example of n = 1 and person 3919: (3919 + 1) % 18 = 14 gives "lease", (1 /
    // 18) % 18 = 0 gives "budget", and the subject is "lease budget #1".
    e.subject = QByteArray(kWords[(person + n) % 18]) + ' ' + kWords[(n / 18) % 18] + " #" +
                QByteArray::number(n % 900);
    // Each message is 900 seconds older than the one before it, and accounts are offset by 60
    // seconds each (at most 240 seconds), so no two generated messages share a timestamp.
    const QDateTime date = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC)
                               .addSecs(-qint64(n) * 900 - account * 60);
    e.date = date.toString(Qt::RFC2822Date).toLatin1();
    // The id is unique per account and index, so no two generated messages link by Message-ID.
    e.messageId =
        "<b" + QByteArray::number(account) + "." + QByteArray::number(n) + "@example.test>";
    mail::MessagePtr m = mail::MimeMessage::fromEnvelope(e);
    // The newest message (n = 0) gets the highest UID, perAccount, and the oldest gets 1;
    // newMessage in main continues from perAccount + 1.
    m->setUid(quint32(perAccount - n));
    // Sizes range from 2,000 to 6,999.
    m->setSize(2000 + n % 5000);
    // Every message whose index is a multiple of four is unseen.
    m->setSeen(n % 4 != 0);
    return m;
}

// Builds the on-disk state a MailStore later restores: five accounts saved with their order, plus
// one serialized Inbox folder cache per account, all under a temporary directory and a keyring
// service unique to this run.
struct World {
    QTemporaryDir dir;
    // A fresh UUID per run keeps keyring entries of separate runs apart.
    QString service = QStringLiteral("WrenlowListBench-") + QUuid::createUuid().toString();
    QList<AccountConfig> accounts;
    int perAccount = 0;

    // Every path points into the temporary directory; main builds its MailStore from these same
    // options, so it reads exactly what the constructor wrote.
    MailStoreOptions options() const {
        MailStoreOptions o;
        o.accountStore.supportDirectory = dir.filePath(QStringLiteral("support"));
        o.accountStore.preferencesFile = dir.filePath(QStringLiteral("wrenlow.ini"));
        o.accountStore.secureService = service;
        o.composeDirectory = o.accountStore.supportDirectory;
        return o;
    }

    explicit World(int total) : perAccount(total / kAccounts) {
        for (int a = 0; a < kAccounts; ++a) {
            AccountConfig c;
            c.id = MailStore::newId();
            c.email = QStringLiteral("me%1@example.test").arg(a);
            c.kind = AccountKind::imap;
            c.incomingHost = QStringLiteral("127.0.0.1");
            c.incomingPort = 1; // refuses at once: nothing but the caches
            c.outgoingHost = c.incomingHost;
            c.outgoingPort = 1;
            c.password = QStringLiteral("x");
            accounts.append(c);
        }
        AccountStore store(options().accountStore);
        // The accounts and their order are stored before any cache, so each cache below belongs to
        // an account id that already exists.
        bench::runTask(store.save(accounts));
        store.saveAccountOrder(accounts);
        for (int a = 0; a < kAccounts; ++a) {
            FolderCacheSnapshot snapshot;
            snapshot.accountId = accounts[a].id;
            // The key "<account id>|INBOX" is the same one main rebuilds as busyKey to replace
            // that account's pool.
            snapshot.key = accounts[a].id + QStringLiteral("|INBOX");
            snapshot.flag = QStringLiteral("inbox");
            // For 20,000 messages per account this gives 20,000 / 60 + 1 = 334.
            snapshot.page = perAccount / 60 + 1;
            snapshot.uidValidity = 1;
            // Entries go in index order, newest first, because index 0 carries the latest date.
            for (int n = 0; n < perAccount; ++n) {
                snapshot.entries.append({generated(a, n, perAccount), QString()});
            }
            bench::runTask(store.saveFolderCache(
                snapshot.key, QString::fromUtf8(serializeFolderCache(snapshot))));
        }
    }
    // Removes the accounts item from this run's keyring service. Exceptions are swallowed because
    // one escaping a destructor would terminate the program; QTemporaryDir removes its own
    // directory.
    ~World() {
        try {
            bench::runTask(platform::SecureStore(service).remove(
                QString::fromLatin1(AccountStore::accountsItem)));
        } catch (...) {
        }
    }
};

// Runs a nested event loop for the given time so queued work such as cache loading and failed
// connects can progress; a plain sleep would deliver no events.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    double p50 = 0;
    double p95 = 0;
    double max = 0;
    double mean = 0;
};

// Taking the vector by value lets it be sorted without reordering the caller's samples; empty
// input gives all zeros.
Figures figuresOf(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) {
        return f;
    }
    std::sort(ms.begin(), ms.end());
    // Index p·(n−1)+0.5, truncated and clamped, is the nearest rank; with 60 samples, p95 is
    // 0.95·59+0.5 = 56.55, giving index 56, and p50 gives index 30.
    auto at = [&ms](double p) {
        return ms[std::min(ms.size() - 1, std::size_t(p * double(ms.size() - 1) + 0.5))];
    };
    f.p50 = at(0.5);
    f.p95 = at(0.95);
    f.max = ms.back();
    double sum = 0;
    for (double v : ms) {
        sum += v;
    }
    f.mean = sum / double(ms.size());
    return f;
}

// One timing: wall time, and the CPU time of this thread (which other processes on a busy
// machine do not inflate).
struct Sample {
    double wall = 0;
    double cpu = 0;
};
using Samples = std::vector<Sample>;

// Converts this thread's CPU clock from seconds plus nanoseconds to milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Only p50 and p95 are printed, CPU before wall time.
void report(const char* step, const char* what, const Samples& samples) {
    std::vector<double> wall, cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    const Figures w = figuresOf(wall);
    const Figures c = figuresOf(cpu);
    std::printf("  %-10s %-36s cpu p50 %7.2f p95 %7.2f | wall p50 %7.2f p95 %7.2f ms (n=%zu)\n",
                step, what, c.p50, c.p95, w.p50, w.p95, samples.size());
}

// Initializers run left to right, so the wall time is read before the second CPU reading and the
// wall interval lies inside the CPU interval.
Sample timed(const std::function<void()>& step) {
    QElapsedTimer clock;
    const double cpu = threadCpuMs();
    clock.start();
    step();
    return Sample{double(clock.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when QApplication is constructed, so the variable must be set
    // before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    setMotionEnabled(false);
    const int total = envInt("WRENLOW_BENCH_MESSAGES", 100000);
    // The number of samples per measurement, 60 unless WRENLOW_BENCH_ROUNDS is a positive number.
    const int rounds = envInt("WRENLOW_BENCH_ROUNDS", 60);

    QElapsedTimer clock;
    clock.start();
    // Everything is written before the MailStore exists, so the store starts only from the caches.
    World world(total);
    std::printf("world: %d messages in %d Inbox folder caches, written in %lld ms\n", total,
                kAccounts, clock.elapsed());

    clock.restart();
    MailStore store(world.options());
    bench::runTask(store.init(), 300000);
    QEventLoop wait;
    // Waits until half the expected conversations are present, 100,000 / 5 / 2 = 10,000 by
    // default, then gives the rest a fixed 500 ms; if fewer threads ever appear, this loop does
    // not end.
    while (store.threads().size() < total / kMessagesPerConversation / 2) {
        spin(20);
    }
    spin(500); // the remaining caches, the failed connects
    // Inboxes are listed only after the restore, so the search in part (c) covers all five
    // accounts.
    for (const AccountConfig& account : world.accounts) {
        ThreadIndexTestAccess::listInbox(store, account.id);
    }
    const qsizetype conversations = store.threads().size();
    std::printf("store: %lld conversations in \"%s\" after %lld ms\n", qlonglong(conversations),
                store.viewTitle().toUtf8().constData(), clock.elapsed());

    // The list as the wide layout shows it: 348 wide, a tall window.
    QWidget window;
    window.resize(348, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback selects the clicked conversation in the store; the window is the parent.
    auto* list = new ThreadList(
        store, olvOf(&window), [&store](const EmailThread& t) { store.selectThread(t.id()); },
        &window);
    layout->addWidget(list);
    window.show();
    // Showing, flushing pending updates and one synchronous repaint ensure the first timed step
    // does not pay for the first layout and paint.
    spin(100);
    list->flushUpdates();
    QWidget* viewport = list->view()->viewport();
    viewport->repaint();
    // The rows-in-view figure is the viewport height divided by 78, plus one; a viewport 900 high
    // gives 12.
    std::printf("list: %d rows, %d in view\n\n", list->model()->threadCount(),
                viewport->height() / 78 + 1);

    // The third account record receives every new message.
    const MailStore::AccountPtr busy = store.accountRecords().at(2);
    const QString busyKey = busy->id + QStringLiteral("|INBOX");
    // Starts just above the highest generated UID, perAccount, so new UIDs never repeat one in the
    // cache.
    quint32 nextUid = quint32(world.perAccount) + 1;
    // Builds a message dated now, so it sorts above every generated one, then copies the pool,
    // prepends the message and hands the whole list back through setPool; each call uses up one
    // UID.
    auto newMessage = [&] {
        mail::MailEnvelope e;
        e.from = {{"Newcomer " + QByteArray::number(nextUid),
                   "new" + QByteArray::number(nextUid) + "@example.test"}};
        e.to = {{"", busy->email.toUtf8()}};
        e.subject = "Fresh news " + QByteArray::number(nextUid);
        e.date = QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1();
        e.messageId = "<new." + QByteArray::number(nextUid) + "@example.test>";
        mail::MessagePtr m = mail::MimeMessage::fromEnvelope(e);
        m->setUid(nextUid++);
        QList<mail::MessagePtr> pool = store.pool(busyKey);
        pool.prepend(m);
        store.setPool(busyKey, std::move(pool));
    };

    // Both profile modes return right after their loop and skip all measurements.
    if (qEnvironmentVariableIsSet("WRENLOW_BENCH_PROFILE_SCROLL")) {
        // For a profiler: painting pages of rows seen before, many times over.
        QScrollBar* bar = list->view()->verticalScrollBar();
        for (int i = 0; i < rounds * 20; ++i) {
            // Cycles through the same 40 pages, so after the first 40 iterations every page drawn
            // has been drawn before.
            bar->setValue((i % 40) * viewport->height());
            viewport->repaint();
        }
        return 0;
    }
    if (qEnvironmentVariableIsSet("WRENLOW_BENCH_PROFILE_UPDATE")) {
        // For a profiler: the list's update and repaint only, many times over.
        for (int i = 0; i < rounds; ++i) {
            newMessage();
            store.threads();
            list->flushUpdates();
            viewport->repaint();
        }
        return 0;
    }
    std::printf("(a) one new message to the list repainted (goal: 16 ms)\n");
    {
        Samples change, storeOnly, withList, update;
        for (int i = 0; i < rounds; ++i) {
            // Only the change is timed here.
            change.push_back(timed(newMessage));
            store.threads(); // the rebuild is not the change's share
        }
        // The same change, this time with the rebuild that the first read of threads() triggers.
        for (int i = 0; i < rounds; ++i) {
            storeOnly.push_back(timed([&] {
                newMessage();
                (void)store.threads().size();
            }));
        }
        // The loops above never flushed the list, so pending updates are applied first and are not
        // charged to the first withList sample.
        list->flushUpdates();
        for (int i = 0; i < rounds; ++i) {
            withList.push_back(timed([&] {
                newMessage();
                list->flushUpdates();
                viewport->repaint();
            }));
        }
        Samples cachedRead, flushOnly, layoutOnly, repaintOnly, afterFrame;
        // The rebuild is done untimed first, so cachedRead measures a second read and update
        // measures only the list's flush and repaint.
        for (int i = 0; i < rounds; ++i) {
            newMessage();
            store.threads();
            cachedRead.push_back(timed([&] { (void)store.threads().size(); }));
            update.push_back(timed([&] {
                list->flushUpdates();
                viewport->repaint();
            }));
        }
        // Splits the list's share into flush, layout and paint, then times the event processing
        // that follows a frame.
        for (int i = 0; i < rounds; ++i) {
            newMessage();
            store.threads();
            flushOnly.push_back(timed([&] { list->flushUpdates(); }));
            layoutOnly.push_back(timed([&] { list->view()->layoutNow(); }));
            repaintOnly.push_back(timed([&] { viewport->repaint(); }));
            afterFrame.push_back(timed([&] { QCoreApplication::processEvents(); }));
        }
        report("(a) store", "the change (pool replaced)", change);
        report("(a) store", "change + threads", storeOnly);
        report("(a) list", "change + update + repaint", withList);
        report("(a) store", "threads, cached (a second read)", cachedRead);
        report("(a) list", "update + repaint (threads cached)", update);
        report("(a) list", "  of which the update", flushOnly);
        report("(a) list", "  of which the rows' layout", layoutOnly);
        report("(a) list", "  of which the painting", repaintOnly);
        report("(a) list", "after the frame (old list freed)", afterFrame);
    }

    std::printf("\n(b) scrolling a page per frame through rows not painted before (goal: 4 ms)\n");
    {
        QScrollBar* bar = list->view()->verticalScrollBar();
        bar->setValue(0);
        list->flushUpdates();
        viewport->repaint();
        const int page = viewport->height();
        Samples values, painted, again;
        // A page's row count, viewport height / 78 + 2; a viewport 900 high gives 13.
        const int rowsPerPage = page / 78 + 2;
        int row = 0;
        // Stops after `rounds` pages or when the next page would run past the last conversation.
        for (int i = 0; i < rounds && row + rowsPerPage < list->model()->threadCount(); ++i) {
            // The store's part: the row values of the next page.
            values.push_back(timed([&] {
                qsizetype sum = 0;
                for (int r = 0; r < rowsPerPage; ++r) {
                    // Reads rows one page past the cursor, which no earlier round touched; summing
                    // the values ensures every accessor is called.
                    const EmailThread& t = list->model()->threadAt(row + rowsPerPage + r);
                    sum += senderLine(t).size() + t.rowSubject().size() + t.rowPreview().size() +
                           friendlyTime(t.rowMessage()->date()).size() + t.hasUnseen() +
                           t.isFlagged() + t.hasAttachments();
                }
                (void)sum;
            }));
            // The row cursor and the scroll bar both advance two pages per round, so each round
            // reaches rows not read or painted before.
            row += 2 * rowsPerPage;
            painted.push_back(timed([&] {
                bar->setValue(bar->value() + 2 * page);
                viewport->repaint();
            }));
        }
        bar->setValue(0);
        viewport->repaint();
        // Scrolls one page per frame from the top until the maximum or `rounds` samples.
        for (int i = 0; i < rounds && bar->value() < bar->maximum(); ++i) {
            again.push_back(timed([&] {
                bar->setValue(bar->value() + page);
                viewport->repaint();
            }));
        }
        Samples still;
        // Repaints without scrolling, three times as many samples as the other steps.
        for (int i = 0; i < rounds * 3; ++i) {
            still.push_back(timed([&] { viewport->repaint(); }));
        }
        report("(b) store", "row values of a page (first use)", values);
        report("(b) list", "repaint of one page, no scroll", still);
        report("(b) list", "scroll + repaint, new rows", painted);
        report("(b) list", "scroll + repaint, rows seen before", again);
    }

    std::printf("\n(c) a search keystroke to the list repainted (goal: p95 50 ms)\n");
    {
        list->view()->verticalScrollBar()->setValue(0);
        store.openSearch();
        store.setSearch(QStringLiteral("b"));
        clock.restart();
        // Waits at most 120 seconds for the index, checking every 20 ms.
        while (!store.searchIndexReady() && clock.elapsed() < 120000) {
            spin(20);
        }
        std::printf("  search index ready after %lld ms\n", clock.elapsed());
        const QStringList words{QStringLiteral("invoice"), QStringLiteral("hana"),
                                QStringLiteral("payroll"), QStringLiteral("p1234"),
                                QStringLiteral("concert")};
        QStringList typed;
        // Each word contributes one entry per prefix ("i", "in", …, "invoice"), 30 keystrokes in
        // all.
        for (const QString& word : words) {
            for (int n = 1; n <= word.size(); ++n) {
                typed.append(word.left(n));
            }
        }
        Samples storeOnly, withList;
        for (const QString& text : typed) {
            storeOnly.push_back(timed([&] {
                store.setSearch(text);
                (void)store.threads().size();
            }));
        }
        // Clearing the search and flushing make withList start from the unfiltered list, as
        // storeOnly did.
        store.setSearch(QString());
        list->flushUpdates();
        for (const QString& text : typed) {
            withList.push_back(timed([&] {
                store.setSearch(text);
                list->flushUpdates();
                viewport->repaint();
            }));
        }
        store.setSearch(QString());
        list->flushUpdates();
        Samples search, update, layout, paint;
        std::vector<qsizetype> rows;
        // Per keystroke, the conversation count goes into rows at the same index as its update
        // sample, which is how the two are printed side by side below.
        for (const QString& text : typed) {
            search.push_back(timed([&] {
                store.setSearch(text);
                rows.push_back(store.threads().size());
            }));
            update.push_back(timed([&] { list->flushUpdates(); }));
            layout.push_back(timed([&] { list->view()->layoutNow(); }));
            paint.push_back(timed([&] { viewport->repaint(); }));
        }
        report("(c) store", "setSearch + threads", storeOnly);
        report("(c) list", "setSearch + update + repaint", withList);
        report("(c) list", "  of which the update", update);
        report("(c) list", "  of which the rows' layout", layout);
        report("(c) list", "  of which the painting", paint);
        std::printf("  conversations per keystroke (list update cpu ms):");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::printf(" %lld (%.1f)", qlonglong(rows[i]), update[i].cpu);
        }
        std::printf("\n");
        store.closeSearch();
    }

    // The list, which was handed the store, is deleted while the store still exists.
    delete list;
    store.dispose();
    return 0;
}
