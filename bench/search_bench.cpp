// Local search per keystroke over loaded messages, side by side with notmuch over the same
// Maildir in the same run.
//
//   build/<dir>/bench/search_bench            (WRENLOW_BENCH_MESSAGES, default 100000)
//
// The corpus comes from bench/corpus_fill (kept in /var/tmp/wrenlow-corpus between runs). Every
// message is parsed in full, as records with downloaded bodies are held by the store. A
// keystroke is what the search field costs the store's thread list: the records holding the
// text in a search field (subject, sender, recipients, plain-text body) looked up in the word
// index, and their conversations, with the newest match as the row. Words are typed one
// character at a time. The first keystroke, which decodes every body, reads every text into the
// index and groups every record, is reported on its own. The same keystrokes are then answered
// the plain way (every text read again, the matches grouped from scratch) to check that the
// answers are the same and for comparison. WRENLOW_BENCH_SKIP_PEER=1 leaves notmuch out;
// WRENLOW_BENCH_REPEAT=N types the words N more times first (for profiling).
//
// notmuch (when installed) indexes the same Maildir first (not timed), then answers the same
// keystrokes as prefix queries ("inv*"), each a fresh `notmuch search --output=threads`
// process, which is how a mail client built on it asks.

#include "app/models/search/search_fields.h"
#include "app/models/search/search_text_index.h"
#include "app/models/search/search_threads.h"
#include "app/models/thread/email_thread.h"
#include "app/models/thread/thread_builder.h"
#include "corpus.h"
#include "mail/mime/mime_message.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace wrenlow;

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

QStringList keystrokes(const QStringList& words) {
    QStringList typed;
    for (const QString& word : words) {
        for (int n = 1; n <= word.size(); ++n) {
            typed.append(word.left(n));
        }
    }
    return typed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = qEnvironmentVariableIntValue("WRENLOW_BENCH_MESSAGES") > 0
                          ? qEnvironmentVariableIntValue("WRENLOW_BENCH_MESSAGES")
                          : 100000;
    QTemporaryDir dir;
    const QString maildir = dir.filePath(QStringLiteral("Maildir"));
    QElapsedTimer clock;
    clock.start();
    wrenlow::bench::runCorpusFill(
        "search_bench",
        {QStringLiteral("--user"), QStringLiteral("bench@example.test"), QStringLiteral("--count"),
         QString::number(count), QStringLiteral("--maildir"), maildir, QStringLiteral("--no-index"),
         QStringLiteral("--cache"), QStringLiteral("/var/tmp/wrenlow-corpus")});
    std::printf("corpus: %d messages written in %lld ms\n", count, clock.elapsed());

    clock.restart();
    QList<mail::MessagePtr> records;
    records.reserve(count);
    const QDir cur(maildir + QStringLiteral("/cur"));
    for (const QString& name : cur.entryList(QDir::Files, QDir::Name)) {
        QFile file(cur.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            records.append(mail::MimeMessage::parse(file.readAll()));
        }
    }
    std::printf("parsed %lld records in %lld ms\n", qlonglong(records.size()), clock.elapsed());
    if (records.size() != count) {
        wrenlow::bench::benchFailed(
            "search_bench",
            QStringLiteral("the corpus holds %1 messages, not %2").arg(records.size()).arg(count));
    }

    const QStringList words{QStringLiteral("invoice"), QStringLiteral("olivia"),
                            QStringLiteral("maintenance"), QStringLiteral("velit"),
                            QStringLiteral("zürich")};
    const QStringList typed = keystrokes(words);
    const QStringList own{QStringLiteral("bench@example.test")};

    // Ours: what the store does on a keystroke.
    app::SearchTextIndex index;
    app::SearchThreads conversations;
    auto keystroke = [&](const QString& text, std::size_t* matchCount) {
        index.update(records);
        conversations.update(records, app::ConversationGrouping::participants, own);
        const app::DocSet matches = index.match(app::searchQueryText(text));
        *matchCount = matches.count();
        return conversations.threadsOf(matches).size();
    };
    std::size_t matches = 0;
    // The first keystroke as the store answers it for many records: the texts are read
    // directly while the worker builds the word index, so the keystroke never waits for it.
    clock.restart();
    {
        const QString query = app::searchQueryText(typed.first());
        app::DocSet direct(std::size_t(records.size()));
        for (qsizetype p = 0; p < records.size(); ++p) {
            if (app::searchFieldsContain(*records[p], query)) {
                direct.set(std::size_t(p));
            }
        }
        conversations.update(records, app::ConversationGrouping::participants, own);
        const qsizetype threads = conversations.threadsOf(direct).size();
        std::printf("ours: first keystroke %lld ms (%zu matches, %lld threads): texts read "
                    "directly while the index is built on the worker\n",
                    clock.elapsed(), direct.count(), qlonglong(threads));
    }
    clock.restart();
    keystroke(typed.first(), &matches);
    std::printf("ours: the worker's index: %lld ms to read every text once (%.1f MiB of "
                "tables); later keystrokes use it\n",
                clock.elapsed(), double(index.memoryBytes()) / (1024.0 * 1024.0));
    std::vector<double> ours;
    // WRENLOW_BENCH_REPEAT types the words again (for profiling); the figures are of the last.
    for (int again = qEnvironmentVariableIntValue("WRENLOW_BENCH_REPEAT"); again > 0; --again) {
        for (const QString& text : typed) {
            keystroke(text, &matches);
        }
    }
    for (const QString& text : typed) {
        QElapsedTimer one;
        one.start();
        const qsizetype threads = keystroke(text, &matches);
        ours.push_back(double(one.nsecsElapsed()) / 1e6);
        std::printf("  ours  %-12s %7.1f ms  %6zu matches  %6lld threads\n",
                    text.toUtf8().constData(), ours.back(), matches, qlonglong(threads));
    }
    std::printf("ours: %zu keystrokes: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", ours.size(),
                percentile(ours, 0.5), percentile(ours, 0.95), percentile(ours, 1.0));

    // The same keystrokes the plain way — every record's texts read again, the matches grouped
    // from scratch — as a check of the answers and for comparison.
    std::vector<double> plain;
    for (const QString& text : typed) {
        QElapsedTimer one;
        one.start();
        const QString query = app::searchQueryText(text);
        QList<mail::MessagePtr> taken;
        for (const mail::MessagePtr& record : std::as_const(records)) {
            if (app::searchFieldsContain(*record, query)) {
                taken.append(record);
            }
        }
        const QList<app::EmailThread> threads =
            app::buildThreads(taken, app::ConversationGrouping::participants, own);
        plain.push_back(double(one.nsecsElapsed()) / 1e6);
        const QList<app::EmailThread> fast = conversations.threadsOf(index.match(query));
        bool same = fast.size() == threads.size();
        for (qsizetype t = 0; same && t < threads.size(); ++t) {
            same = fast[t].id() == threads[t].id() && fast[t].messages() == threads[t].messages() &&
                   fast[t].participants() == threads[t].participants() &&
                   fast[t].subjects() == threads[t].subjects();
        }
        if (!same) {
            std::printf("  MISMATCH for %s\n", text.toUtf8().constData());
            return 1;
        }
    }
    std::printf("plain filter (same answers): p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                percentile(plain, 0.5), percentile(plain, 0.95), percentile(plain, 1.0));

    // notmuch over the same files.
    const QString notmuch = QStandardPaths::findExecutable(QStringLiteral("notmuch"));
    if (qEnvironmentVariableIsSet("WRENLOW_BENCH_SKIP_PEER")) {
        std::printf("notmuch: skipped (WRENLOW_BENCH_SKIP_PEER)\n");
        return 0;
    }
    if (notmuch.isEmpty()) {
        wrenlow::bench::benchFailed("search_bench",
                                    QStringLiteral("the peer notmuch is not installed (apt-get "
                                                   "install notmuch, or set "
                                                   "WRENLOW_BENCH_SKIP_PEER=1)"));
    }
    const QString config = dir.filePath(QStringLiteral("notmuch-config"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        file.write("[database]\npath=" + maildir.toUtf8() +
                   "\n[user]\nname=Bench\nprimary_email=bench@example.test\n[new]\ntags=inbox;\n"
                   "[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTMUCH_CONFIG"), config);
    auto run = [&](const QStringList& args, QByteArray* out) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(notmuch, args);
        process.waitForFinished(-1);
        if (out) {
            *out = process.readAllStandardOutput();
        }
        return process.exitCode();
    };
    clock.restart();
    if (run({QStringLiteral("new"), QStringLiteral("--quiet")}, nullptr) != 0) {
        wrenlow::bench::benchFailed("search_bench", QStringLiteral("notmuch could not index the "
                                                                   "corpus"));
    }
    {
        QByteArray counted;
        run({QStringLiteral("count"), QStringLiteral("*")}, &counted);
        if (counted.trimmed().toLongLong() != count) {
            wrenlow::bench::benchFailed("search_bench",
                                        QStringLiteral("notmuch indexed %1 messages, not %2")
                                            .arg(QString::fromUtf8(counted.trimmed()))
                                            .arg(count));
        }
    }
    std::printf("notmuch: indexed in %lld ms (not part of the keystroke figures)\n",
                clock.elapsed());
    std::vector<double> theirs;
    for (const QString& text : typed) {
        QByteArray out;
        QElapsedTimer one;
        one.start();
        run({QStringLiteral("search"), QStringLiteral("--output=threads"), text + QLatin1Char('*')},
            &out);
        theirs.push_back(double(one.nsecsElapsed()) / 1e6);
        std::printf("  notmuch %-12s %7.1f ms  %6lld threads\n", text.toUtf8().constData(),
                    theirs.back(), qlonglong(out.count('\n')));
    }
    std::printf("notmuch: %zu keystrokes: p50 %.1f ms, p95 %.1f ms, max %.1f ms\n", theirs.size(),
                percentile(theirs, 0.5), percentile(theirs, 0.95), percentile(theirs, 1.0));
    return 0;
}
