// The composer (new message, reply with its quotation, forward with attachments, a refused
// send, a send under way, the account menu) and "Drafts & Outbox" (drafts, the outbox with
// failed and scheduled messages, empty), each in the panel or drawer the window opens them in.
//
// Every scene works on mail of its own (a private store that lives as long as the shot), so
// the drafts a composer keeps when the shot's window goes away never reach other scenes.
#include "app/main/wrenlow_app.h"
#include "app/services/compose_persistence/compose_persistence.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/compose_manager/compose_manager.h"
#include "app/ui/compose_manager/compose_manager_opener.h"
#include "app/ui/compose_manager/compose_queue_row.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer.h"
#include "app/ui/composer/composer_opener.h"
#include "gallery.h"
#include "support/async_test.h"
#include "support/store_world.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wrenlow;
using namespace wrenlow::app;
using wrenlow::gallery::Scene;
using wrenlow::gallery::SceneContext;
using wrenlow::gallery::SceneRegistration;

namespace {

const QList<int> kWidths{1280, 600};

// A store over private storage: two accounts (a work account whose server does not answer, and
// the demo account, which is the selected one), and whatever drafts and outbox messages the scene
// puts in its file. It goes once the screen it serves has gone (its storage's clean-up waits on the
// event loop, which must not run inside the screen's own teardown); the store goes before its
// storage.
class LocalMail : public QObject {
public:
    // Deleted (later) once `screen` has been.
    void serve(QObject* screen) {
        connect(screen, &QObject::destroyed, this, &QObject::deleteLater);
    }

    LocalMail(const QList<SavedDraft>& drafts = {},
              const QList<QueuedOutgoingMessage>& outbox = {}) {
        AccountConfig work;
        work.id = QStringLiteral("work");
        work.displayName = QStringLiteral("Ann Berg");
        work.email = QStringLiteral("ann@northwind.example");
        work.kind = AccountKind::imap;
        work.incomingHost = QStringLiteral("127.0.0.1");
        work.incomingPort = 1;
        work.outgoingHost = QStringLiteral("127.0.0.1");
        work.outgoingPort = 1;
        world_.seed({work});
        if (!drafts.isEmpty() || !outbox.isEmpty()) {
            ComposePersistence file(world_.dir.filePath(QStringLiteral("support")));
            test::runTask(file.save(drafts, outbox));
        }
        store_ = world_.make();
        test::runTask(store_->init());
        test::runTask(store_->addDemoAccount());
        test::waitUntil([&] { return accountConnectedHere(AccountConfig::demoId); }, 3000);
    }
    ~LocalMail() override { store_.reset(); }

    MailStore& store() { return *store_; }
    bool accountConnectedHere(const QString& id) const {
        const MailStore::SessionPtr session = store_->sessionById(id);
        return session && session->isConnected();
    }

private:
    test::StoreWorld world_;
    std::unique_ptr<MailStore> store_;
};

mail::MessagePtr sourceMessage() {
    const mail::MessagePtr source = mail::MimeMessage::parse(
        "From: Lee Park <lee.park@northwind.example>\r\nTo: ann@northwind.example, Bo Chen "
        "<bo@northwind.example>\r\nSubject: Quarterly figures\r\n"
        "Message-ID: <figures@northwind.example>\r\nDate: Tue, 04 Mar 2025 09:05:00 +0000\r\n"
        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        "Could you send the figures by Thursday? The board meets on Friday morning and I\r\n"
        "would like to go through the regional split with you first.\r\n\r\nThanks,\r\nLee\r\n");
    MailStore::tagAccount(QStringLiteral("work"), {source});
    return source;
}

// A small file to attach, kept for the life of the program.
QString sampleFile(const QString& name, const QByteArray& bytes) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
    }
    return path;
}

Composer* openComposerScene(SceneContext& ctx, ComposeRequest request) {
    ctx.settle();
    auto* mail = new LocalMail;
    auto* composer = new Composer(mail->store(), ctx.olv(), std::move(request));
    mail->serve(composer);
    presentComposerPanel(&ctx.app(), composer);
    ctx.waitUntil([&] { return !composer->session().preparing() && composer->isVisible(); });
    return composer;
}

void typeInto(QLineEdit* field, const QString& text) {
    field->setText(text);
    Q_EMIT field->textEdited(text);
}

Scene scene(const char* screen, const char* state, std::function<void(SceneContext&)> build) {
    Scene s{QString::fromLatin1(screen), QString::fromLatin1(state), std::move(build)};
    s.widths = kWidths;
    return s;
}

const SceneRegistration newMessage{
    scene("composer", "new", [](SceneContext& ctx) { openComposerScene(ctx, ComposeRequest{}); })};

const SceneRegistration reply{scene("composer", "reply", [](SceneContext& ctx) {
    ComposeRequest request;
    request.reply = sourceMessage();
    request.replyAll = true;
    Composer* composer = openComposerScene(ctx, request);
    composer->bodyEdit()->setPlainText(
        QStringLiteral("Here they are. The second table has the regional split; the notes "
                       "under it explain the jump in March.\n\nBest,\nAnn"));
    composer->setQuotationShown(true);
})};

const SceneRegistration forward{scene("composer", "forward", [](SceneContext& ctx) {
    ComposeRequest request;
    request.forward = sourceMessage();
    Composer* composer = openComposerScene(ctx, request);
    typeInto(composer->toField(), QStringLiteral("finance@northwind.example"));
    composer->bodyEdit()->setPlainText(QStringLiteral("For the board pack, see Lee's note below."));
    composer->addAttachments({sampleFile(QStringLiteral("Q1 figures.pdf"), QByteArray(2048, 'x')),
                              sampleFile(QStringLiteral("regional-split.xlsx"), "xlsx")});
})};

const SceneRegistration refused{scene("composer", "validation_error", [](SceneContext& ctx) {
    Composer* composer = openComposerScene(ctx, ComposeRequest{});
    typeInto(composer->toField(), QStringLiteral("Lee Park"));
    typeInto(composer->subjectField(), QStringLiteral("Lunch on Friday?"));
    composer->bodyEdit()->setPlainText(QStringLiteral("The new place on Harbour Street?"));
    composer->sendButton()->click();
})};

const SceneRegistration sending{scene("composer", "sending", [](SceneContext& ctx) {
    Composer* composer = openComposerScene(ctx, ComposeRequest{});
    // An attachment still being read holds the send in its "Sending…" state; a moment after
    // the shot the pipe is closed and the read ends.
    static QTemporaryDir dir;
    static int shot = 0;
    const QString pipe = dir.filePath(QStringLiteral("export-%1.csv").arg(++shot));
    ::mkfifo(QFile::encodeName(pipe).constData(), 0600);
    typeInto(composer->toField(), QStringLiteral("lee.park@northwind.example"));
    typeInto(composer->subjectField(), QStringLiteral("The export"));
    composer->bodyEdit()->setPlainText(QStringLiteral("Here is the export you asked for."));
    composer->addAttachments({pipe});
    composer->sendButton()->click();
    ctx.waitUntil([&] { return composer->session().sending(); });
    QTimer::singleShot(2000, [pipe] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    });
})};

const SceneRegistration accountMenu{scene("composer", "account_menu", [](SceneContext& ctx) {
    Composer* composer = openComposerScene(ctx, ComposeRequest{});
    composer->openAccountMenu();
})};

// What a user would have waiting: three drafts, a failed message and two scheduled ones.
ComposeManager* openManagerScene(SceneContext& ctx, const QString& section, bool empty) {
    ctx.settle();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<SavedDraft> drafts;
    QList<QueuedOutgoingMessage> outbox;
    if (!empty) {
        const struct {
            const char* to;
            const char* subject;
            int minutesAgo;
        } saved[] = {{"lee.park@northwind.example", "Re: Quarterly figures", 12},
                     {"", "Ideas for the offsite", 190},
                     {"bo@northwind.example, finance@northwind.example", "", 2600}};
        for (const auto& d : saved) {
            SavedDraft draft;
            draft.id = MailStore::newId();
            draft.accountId = QStringLiteral("work");
            draft.to = QString::fromUtf8(d.to);
            draft.subject = QString::fromUtf8(d.subject);
            draft.body = QStringLiteral("…");
            draft.updatedAt = now.addSecs(-60 * d.minutesAgo);
            drafts.append(draft);
        }
        const struct {
            const char* subject;
            OutgoingState state;
            int minutesAhead;
            const char* error;
        } queued[] = {
            {"Contract draft v3", OutgoingState::failed, -30,
             "The mail server closed the connection before confirming delivery. Delivery "
             "status is unknown\u2014check Sent before trying again."},
            {"Board pack", OutgoingState::waiting, 60 * 20, nullptr},
            {"Happy birthday!", OutgoingState::waiting, 60 * 24 * 5, nullptr},
        };
        for (const auto& q : queued) {
            QueuedOutgoingMessage m;
            m.id = MailStore::newId();
            m.accountId = QStringLiteral("work");
            m.rawMime = QStringLiteral("From: demo@wrenlow.example\r\nTo: lee@northwind.example"
                                       "\r\nSubject: %1\r\nMIME-Version: 1.0\r\n\r\nHi\r\n")
                            .arg(QString::fromUtf8(q.subject));
            m.fromEmail = QStringLiteral("demo@wrenlow.example");
            m.createdAt = now.addSecs(-3600);
            m.sendAt = now.addSecs(60 * q.minutesAhead);
            m.state = q.state;
            if (q.error) {
                m.lastError = QString::fromUtf8(q.error);
            }
            outbox.append(m);
        }
    }
    auto* mail = new LocalMail(drafts, outbox);
    auto* manager = new ComposeManager(mail->store(), ctx.olv(), section);
    mail->serve(manager);
    presentComposeManagerPanel(&ctx.app(), manager);
    ctx.waitUntil([&] { return manager->isVisible(); });
    return manager;
}

const SceneRegistration managerDrafts{scene("compose_manager", "drafts", [](SceneContext& ctx) {
    openManagerScene(ctx, QStringLiteral("drafts"), false);
})};

const SceneRegistration managerOutbox{scene("compose_manager", "outbox", [](SceneContext& ctx) {
    openManagerScene(ctx, QStringLiteral("outbox"), false);
})};

const SceneRegistration managerEmpty{scene("compose_manager", "empty", [](SceneContext& ctx) {
    openManagerScene(ctx, QStringLiteral("drafts"), true);
})};

// The sidebar's row, in a sidebar-wide column of the backdrop.
const SceneRegistration sidebarRow{scene("compose_manager", "sidebar_row", [](SceneContext& ctx) {
    ctx.settle();
    QWidget* backdrop = ctx.backdrop(false);
    ctx.setContent(backdrop);
    SavedDraft draft;
    draft.id = MailStore::newId();
    draft.accountId = QStringLiteral("work");
    draft.subject = QStringLiteral("Ideas for the offsite");
    draft.updatedAt = QDateTime::currentDateTimeUtc();
    SavedDraft second = draft;
    second.id = MailStore::newId();
    second.subject = QStringLiteral("Re: Quarterly figures");
    auto* mail = new LocalMail({draft, second}, {});
    auto* row = new ComposeQueueRow(mail->store(), ctx.olv());
    mail->serve(row);
    // Under the backdrop's mailbox rows, as the sidebar's unified section places it (placed
    // before it shows, away from where the offscreen pointer rests).
    row->setGeometry(12, 262, 236, int(ctx.olv().sidebarRowHeight()));
    row->setParent(backdrop);
    row->show();
})};

} // namespace
