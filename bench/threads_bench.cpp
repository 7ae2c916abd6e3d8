// Thread building and conversation-text throughput over generated mailboxes.
//
//   build/<dir>/bench/threads_bench --benchmark_filter=BuildThreads
//
// The records are parsed once up front; their decoded subjects, dates and addresses are
// cached on them after the first build, as in the running program, so the figures after the
// first iteration show the steady state of a thread-list publication.

#include "app/models/thread/conversation_text.h"
#include "app/models/thread/thread_builder.h"
#include "mail/mime/mime_message.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <random>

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
// user and 1 to 3 of 600 correspondents, with replies linked by In-Reply-To and References.
QList<mail::MessagePtr> generateMailbox(int count) {
    QRandomGenerator random(20250115);
    QList<mail::MessagePtr> messages;
    messages.reserve(count);
    qint64 time = 1'700'000'000;
    int conversation = 0;
    while (messages.size() < count) {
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
        for (int m = 0; m < length && messages.size() < count; ++m) {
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
            mail::MessagePtr message = mail::MimeMessage::parse(text.toUtf8());
            message->setUid(quint32(messages.size() + 1));
            message->setOwnerId(QStringLiteral("account-1"));
            message->setSeen(random.bounded(4) != 0);
            messages.append(message);
            references = references.isEmpty() ? id : references + QLatin1Char(' ') + id;
            previous = id;
        }
    }
    // Mailbox order is by UID, not by conversation.
    std::shuffle(messages.begin(), messages.end(), std::mt19937(7));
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
