// Thread building over generated mailboxes, side by side with Dovecot's THREAD REFERENCES over
// the same messages.
//
//   build/<dir>/bench/threads_bench --benchmark_filter=BuildThreads
//   tools/test-env build/<dir>/bench/threads_bench      (adds the Dovecot figures)
//
// The records are parsed once up front; their decoded subjects, dates and addresses are
// cached on them after the first build, as in the running program, so the figures after the
// first iteration show the steady state of a thread-list publication.
//
// Dovecot: the same RFC 822 texts, in the same order, go into the Maildir of a fresh test user
// (files named with their sizes, as bench/corpus_fill writes them) and are indexed by one
// `doveadm mailbox status`. `UID THREAD REFERENCES UTF-8 ALL` is then timed from a raw client
// over IMAPS: `first_ms` is the first request (Dovecot builds its thread index), the measured
// time the warm repeats. Without the test servers these figures are left out.

#include "app/models/thread/conversation_text.h"
#include "app/models/thread/thread_builder.h"
#include "mail/mime/mime_message.h"
#include "mail/net/connection.h"
#include "corpus.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace wrenlow;

namespace {

const char* const kWords[] = {"budget", "lunch",  "trip",   "report", "invoice", "plan",
                              "photos", "review", "launch", "notes",  "meeting", "draft",
                              "offer",  "weekly", "design", "update", "garden",  "ticket"};
const QString kMe = QStringLiteral("me@example.org");

QString word(QRandomGenerator& random) {
    return QString::fromLatin1(kWords[random.bounded(int(std::size(kWords)))]);
}

// A mailbox of `count` header-only messages in conversations of 1 to 8 messages between the
// user and 1 to 3 of 600 correspondents, with replies linked by In-Reply-To and References,
// as RFC 822 texts in mailbox order (UID order, not conversation order), with their dates.
struct GeneratedMessage {
    QByteArray text;
    qint64 time = 0; // the Date, in seconds since the epoch
    bool seen = false;
};

std::vector<GeneratedMessage> generateTexts(int count) {
    QRandomGenerator random(20250115);
    std::vector<GeneratedMessage> messages;
    messages.reserve(std::size_t(count));
    qint64 time = 1'700'000'000;
    int conversation = 0;
    while (int(messages.size()) < count) {
        ++conversation;
        const QString subject = word(random) + QLatin1Char(' ') + word(random) + QLatin1Char(' ') +
                                QString::number(random.bounded(100));
        QStringList people;
        const int peopleCount = 1 + random.bounded(3);
        for (int i = 0; i < peopleCount; ++i) {
            people.append(QStringLiteral("Person %1 <person%1@corp%2.example>")
                              .arg(random.bounded(600))
                              .arg(random.bounded(40)));
        }
        const int length = 1 + random.bounded(8);
        QString references;
        QString previous;
        for (int m = 0; m < length && int(messages.size()) < count; ++m) {
            time += 60 + random.bounded(7200);
            const QString id = QStringLiteral("<c%1.m%2.%3@mail.example>")
                                   .arg(conversation)
                                   .arg(m)
                                   .arg(random.bounded(1'000'000));
            const bool mine = random.bounded(3) == 0;
            const QString from = mine ? kMe : people.at(random.bounded(people.size()));
            QString text = QStringLiteral("Message-ID: ") + id + QStringLiteral("\r\n");
            text += QStringLiteral("Date: ") +
                    QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::RFC2822Date) +
                    QStringLiteral("\r\n");
            text += QStringLiteral("From: ") + from + QStringLiteral("\r\n");
            text += QStringLiteral("To: ") + (mine ? people.join(QStringLiteral(", ")) : kMe) +
                    QStringLiteral("\r\n");
            text += QStringLiteral("Subject: ") + (m > 0 ? QStringLiteral("Re: ") : QString()) +
                    subject + QStringLiteral("\r\n");
            if (!previous.isEmpty()) {
                text += QStringLiteral("In-Reply-To: ") + previous + QStringLiteral("\r\n");
                text += QStringLiteral("References: ") + references + QStringLiteral("\r\n");
            }
            text += QStringLiteral("\r\n");
            messages.push_back(GeneratedMessage{text.toUtf8(), time, random.bounded(4) != 0});
            references = references.isEmpty() ? id : references + QLatin1Char(' ') + id;
            previous = id;
        }
    }
    // Mailbox order is by UID, not by conversation.
    std::shuffle(messages.begin(), messages.end(), std::mt19937(7));
    return messages;
}

QList<mail::MessagePtr> generateMailbox(int count) {
    QList<mail::MessagePtr> messages;
    messages.reserve(count);
    for (const GeneratedMessage& generated : generateTexts(count)) {
        mail::MessagePtr message = mail::MimeMessage::parse(generated.text);
        message->setUid(quint32(messages.size() + 1));
        message->setOwnerId(QStringLiteral("account-1"));
        message->setSeen(generated.seen);
        messages.append(message);
    }
    return messages;
}

const QList<mail::MessagePtr>& mailbox(int count) {
    static std::map<int, QList<mail::MessagePtr>> cache;
    auto found = cache.find(count);
    if (found == cache.end()) {
        found = cache.emplace(count, generateMailbox(count)).first;
    }
    return found->second;
}

void buildThreadsBench(benchmark::State& state, app::ConversationGrouping grouping) {
    const QList<mail::MessagePtr>& messages = mailbox(int(state.range(0)));
    const QStringList own{kMe};
    benchmark::DoNotOptimize(app::buildThreads(messages, grouping, own)); // warm record caches
    qsizetype threads = 0;
    for (auto _ : state) {
        const QList<app::EmailThread> built = app::buildThreads(messages, grouping, own);
        threads = built.size();
        benchmark::DoNotOptimize(built);
    }
    state.counters["threads"] = double(threads);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BuildThreadsParticipants(benchmark::State& state) {
    buildThreadsBench(state, app::ConversationGrouping::participants);
}
void BM_BuildThreadsSubject(benchmark::State& state) {
    buildThreadsBench(state, app::ConversationGrouping::subject);
}
BENCHMARK(BM_BuildThreadsParticipants)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildThreadsSubject)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A build followed by asking every conversation who is in it (the people of a conversation
// are worked out on first use, so a plain build leaves that out).
void BM_BuildThreadsAndPeople(benchmark::State& state) {
    const QList<mail::MessagePtr>& messages = mailbox(int(state.range(0)));
    const QStringList own{kMe};
    const auto grouping = app::ConversationGrouping::subject;
    benchmark::DoNotOptimize(app::buildThreads(messages, grouping, own)); // warm record caches
    for (auto _ : state) {
        const QList<app::EmailThread> built = app::buildThreads(messages, grouping, own);
        qsizetype people = 0;
        for (const app::EmailThread& thread : built) {
            people += thread.participants().size();
        }
        benchmark::DoNotOptimize(people);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildThreadsAndPeople)->Arg(100'000)->Unit(benchmark::kMillisecond);

// ---- Dovecot's THREAD REFERENCES over the same mailbox

// Reads until the tagged completion of `tag`; returns the bytes read.
QCoro::Task<qint64> readUntilDone(mail::net::Connection& connection, const QByteArray& tag) {
    const QByteArray ok = "\r\n" + tag + " OK";
    const QByteArray no = "\r\n" + tag + " NO";
    const QByteArray bad = "\r\n" + tag + " BAD";
    QByteArray tail;
    qint64 bytes = 0;
    while (true) {
        const QByteArray chunk = co_await connection.receive(std::chrono::seconds(300));
        bytes += chunk.size();
        tail = (tail + chunk).right(512);
        if (tail.contains(no) || tail.contains(bad)) {
            throw std::runtime_error("IMAP command failed: " + tail.toStdString());
        }
        if (tail.contains(ok)) {
            co_return bytes;
        }
    }
}

class DovecotThreads {
public:
    // Creates a user whose INBOX holds `texts` in order; false without the test servers.
    bool prepare(const std::vector<GeneratedMessage>& texts) {
        const QString users = qEnvironmentVariable("WRENLOW_TEST_USERS");
        const QString mailRoot = qEnvironmentVariable("WRENLOW_MAIL_ROOT");
        const quint16 port = quint16(qEnvironmentVariableIntValue("WRENLOW_IMAPS_PORT"));
        if (users.isEmpty() || mailRoot.isEmpty() || port == 0) {
            return false;
        }
        user_ = QStringLiteral("threads-%1@example.test")
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        password_ = QStringLiteral("bench-pw");
        QFile file(users + QLatin1Char('/') + user_);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QStringLiteral("%1:{PLAIN}%2::::::\n").arg(user_, password_).toUtf8()) < 0) {
            return false;
        }
        file.close();
        endpoint_.host = QStringLiteral("localhost");
        endpoint_.port = port;
        endpoint_.security = mail::net::Security::Tls;
        endpoint_.extraCaCertificates =
            QSslCertificate::fromPath(qEnvironmentVariable("WRENLOW_TEST_CA"));
        // The first login creates the home and the Maildir (as Dovecot's mail user).
        wrenlow::bench::runTask(open());
        close();
        const QString root = mailRoot + QLatin1Char('/') + user_ + QStringLiteral("/Maildir");
        struct stat owner {};
        if (::stat(QFile::encodeName(root).constData(), &owner) != 0 ||
            !QDir().mkpath(root + QStringLiteral("/cur"))) {
            std::fprintf(stderr, "threads_bench: no Maildir at %s\n", qPrintable(root));
            return false;
        }
        // Maildir files hold LF line ends; ",S=" is the file size and ",W=" the size with CRLF,
        // so Dovecot never reads a file to learn either.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            QByteArray lf = texts[i].text;
            lf.replace("\r\n", "\n");
            const qsizetype lines = lf.count('\n');
            const QString name = QStringLiteral("%1.M%2P1.bench,S=%3,W=%4:2,%5")
                                     .arg(texts[i].time)
                                     .arg(i)
                                     .arg(lf.size())
                                     .arg(lf.size() + lines)
                                     .arg(texts[i].seen ? QStringLiteral("S") : QString());
            const QString path = root + QStringLiteral("/cur/") + name;
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(lf) != lf.size()) {
                std::fprintf(stderr, "threads_bench: cannot write %s\n", qPrintable(path));
                return false;
            }
            out.close();
            if (::chown(QFile::encodeName(path).constData(), owner.st_uid, owner.st_gid) != 0) {
                return false;
            }
        }
        const QString status =
            doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"),
                     user_, QStringLiteral("messages"), QStringLiteral("INBOX")});
        std::fprintf(stderr, "threads_bench: Dovecot INBOX of %s: %s\n", qPrintable(user_),
                     qPrintable(status.trimmed()));
        // A server that could not read the files would thread an empty mailbox.
        if (!status.contains(QStringLiteral("messages=%1").arg(texts.size()))) {
            wrenlow::bench::benchFailed("threads_bench",
                                        QStringLiteral("Dovecot holds %1 instead of %2 messages")
                                            .arg(status.trimmed())
                                            .arg(texts.size()));
        }
        wrenlow::bench::runTask(open());
        return true;
    }

    // One `UID THREAD REFERENCES UTF-8 ALL` round trip, in milliseconds.
    double thread() { return wrenlow::bench::runTask(threadOnce()); }

    void close() {
        if (connection_) {
            connection_->send("z LOGOUT\r\n");
            connection_->close();
            connection_.reset();
        }
    }

private:
    static QString doveadm(const QStringList& args) {
        QStringList command = QProcess::splitCommand(
            qEnvironmentVariable("WRENLOW_DOVEADM", QStringLiteral("doveadm")));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString program = command.takeFirst();
        process.start(program, command + args);
        process.waitForFinished(600000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QCoro::Task<int> open() {
        connection_ = std::make_unique<mail::net::Connection>();
        co_await connection_->open(endpoint_);
        connection_->send("a LOGIN " + user_.toUtf8() + ' ' + password_.toUtf8() +
                          "\r\nb SELECT INBOX\r\n");
        co_await readUntilDone(*connection_, "b");
        co_return 0;
    }

    QCoro::Task<double> threadOnce() {
        const QByteArray tag = "t" + QByteArray::number(++tag_);
        QElapsedTimer timer;
        timer.start();
        connection_->send(tag + " UID THREAD REFERENCES UTF-8 ALL\r\n");
        co_await readUntilDone(*connection_, tag);
        co_return double(timer.nsecsElapsed()) / 1e6;
    }

    QString user_;
    QString password_;
    mail::net::Endpoint endpoint_;
    std::unique_ptr<mail::net::Connection> connection_;
    int tag_ = 0;
};

// Per mailbox size: the prepared user with its open connection, and the first request's time.
std::map<int, std::pair<std::unique_ptr<DovecotThreads>, double>> servers;

void BM_DovecotThreadReferences(benchmark::State& state) {
    const int count = int(state.range(0));
    auto found = servers.find(count);
    if (found == servers.end()) {
        auto dovecot = std::make_unique<DovecotThreads>();
        if (!dovecot->prepare(generateTexts(count))) {
            wrenlow::bench::benchFailed("threads_bench",
                                        QStringLiteral("could not give Dovecot the mailbox"));
        }
        const double first = dovecot->thread();
        found = servers.emplace(count, std::pair(std::move(dovecot), first)).first;
    }
    for (auto _ : state) {
        state.SetIterationTime(found->second.first->thread() / 1000.0);
    }
    state.counters["first_ms"] = found->second.second;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Typical bodies: a plain reply with quoted history, an HTML reply with a Gmail quote, and a
// newsletter with a hidden preheader and a layout table.
QList<app::BodyTexts> sampleBodies() {
    QString quoted = QStringLiteral("Sounds good, see you then.\n\nThanks,\nAnn\n\n"
                                    "On Tue, Jan 7, 2025 at 10:02 AM Bob <bob@example.org> "
                                    "wrote:\n");
    for (int i = 0; i < 40; ++i) {
        quoted += QStringLiteral("> earlier line %1 of the conversation\n").arg(i);
    }
    const QString gmail = QStringLiteral(
        "<div dir=\"ltr\">Thursday works for me.<div><br></div><div>Bob</div></div><br>"
        "<div class=\"gmail_quote\"><div class=\"gmail_attr\">On Mon, Alice wrote:<br></div>"
        "<blockquote class=\"gmail_quote\">Are you free?<br><br>Alice</blockquote></div>");
    QString newsletter =
        QStringLiteral("<!DOCTYPE html><html><head><style>td{padding:0}</style></head><body>"
                       "<div style=\"display:none\">Preheader text&nbsp;&zwnj;</div><table>");
    for (int i = 0; i < 30; ++i) {
        newsletter += QStringLiteral("<tr><td><h2>Story %1</h2><p>Some words about story %1 "
                                     "with <a href=\"https://n.example/%1\">a link</a>.</p>"
                                     "</td></tr>")
                          .arg(i);
    }
    newsletter += QStringLiteral("</table></body></html>");
    return {app::BodyTexts{quoted, std::nullopt}, app::BodyTexts{std::nullopt, gmail},
            app::BodyTexts{std::nullopt, newsletter}};
}

void BM_Snippet(benchmark::State& state) {
    const app::BodyTexts body = sampleBodies().at(std::size_t(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::snippet(body));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Snippet)->Arg(0)->Arg(1)->Arg(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Dovecot's figures need the test servers (tools/test-env); leave them out otherwise.
    if (!qEnvironmentVariableIsEmpty("WRENLOW_TEST_USERS") &&
        !qEnvironmentVariableIsEmpty("WRENLOW_IMAPS_PORT")) {
        benchmark::RegisterBenchmark("BM_DovecotThreadReferences", BM_DovecotThreadReferences)
            ->Arg(10'000)
            ->Arg(100'000)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    } else {
        std::fprintf(stderr, "threads_bench: no test servers; Dovecot figures left out\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [count, server] : servers) {
        server.first->close();
    }
    servers.clear();
    return 0;
}
