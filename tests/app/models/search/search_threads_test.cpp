#include "app/models/search/doc_set.h"
#include "app/models/search/search_threads.h"
#include "app/models/thread/thread_builder.h"
#include "mail/mime/mime_message.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// A mailbox of conversations over two accounts and three folders: replies linked by
// References, subjects in several spellings, own addresses in alias forms, copies of one
// message in several folders (some with a rewritten sender, as lists do), records without a
// Message-ID, and one record object listed twice.
QList<mail::MessagePtr> mailbox(QRandomGenerator& random) {
    const QStringList people{u("ann@example.org"), u("Bob <bob@example.net>"),
                             u("carol@corp.example"), u("dan@corp.example"),
                             u("Eve <eve@list.example>")};
    const QStringList own{u("me@example.com"), u("Me <ME+tag@example.com>"), u("second@gmail.com"),
                          u("se.cond@googlemail.com")};
    const QStringList topics{u("Budget"), u("budget"), u("Offsite plans"), u(""), u("Invoice 12")};
    QList<mail::MessagePtr> records;
    int number = 0;
    for (int conversation = 0; conversation < 60; ++conversation) {
        const QString topic = topics.at(int(random.bounded(topics.size())));
        const QString other = people.at(int(random.bounded(people.size())));
        const QString account = random.bounded(4) == 0 ? u("acct-2") : u("acct-1");
        QString references;
        const int length = 1 + int(random.bounded(5));
        for (int m = 0; m < length; ++m) {
            ++number;
            const QString id = u("<m%1@example.org>").arg(number);
            const bool mine = random.bounded(3) == 0;
            const QString me = own.at(int(random.bounded(own.size())));
            QString text;
            if (random.bounded(12) != 0) {
                text += u("Message-ID: ") + id + u("\r\n");
            }
            text += u("Date: Mon, %1 Mar 2025 10:%2:00 +0000\r\n")
                        .arg(1 + int(random.bounded(20)))
                        .arg(int(random.bounded(3)), 2, 10, QLatin1Char('0'));
            text +=
                u("From: ") + (mine ? me : other) + u("\r\nTo: ") + (mine ? other : me) + u("\r\n");
            if (random.bounded(6) == 0) {
                text += u("Cc: ") + people.at(int(random.bounded(people.size()))) + u("\r\n");
            }
            text += u("Subject: ") + (m > 0 && random.bounded(2) == 0 ? u("Re: ") : QString()) +
                    topic + u("\r\n");
            if (!references.isEmpty() && random.bounded(5) != 0) {
                text += u("References: ") + references + u("\r\n");
            }
            text += u("\r\nbody\r\n");
            mail::MessagePtr record = mail::MimeMessage::parse(text.toUtf8());
            record->setUid(quint32(number));
            record->setOwnerId(account);
            records.append(record);
            if (random.bounded(5) == 0) { // a copy in another folder, sometimes rewritten
                QString copyText = text;
                if (random.bounded(2) == 0) {
                    copyText.replace(u("From: "), u("From: list-relay@list.example, "));
                }
                mail::MessagePtr copy = mail::MimeMessage::parse(copyText.toUtf8());
                copy->setUid(quint32(10000 + number));
                copy->setOwnerId(account);
                records.append(copy);
            }
            if (random.bounded(40) == 0) {
                records.append(record); // the same object in two pools
            }
            references += (references.isEmpty() ? QString() : u(" ")) + id;
        }
    }
    for (qsizetype i = records.size() - 1; i > 0; --i) {
        records.swapItemsAt(i, int(random.bounded(int(i + 1))));
    }
    return records;
}

// One line per thread: id, subject, messages (by UID), people, subjects and the row message.
std::string describe(const QList<EmailThread>& threads, bool rows) {
    std::string out;
    for (const EmailThread& thread : threads) {
        QStringList uids;
        for (const mail::MessagePtr& message : thread.messages()) {
            uids.append(QString::number(message->uid().value_or(0)));
        }
        QStringList people;
        for (const mail::MailAddress& address : thread.participants()) {
            people.append(address.name + u(" <") + address.email + u(">"));
        }
        const mail::MessagePtr& row = rows ? thread.listMessage() : thread.latest();
        uids.append(u("date ") +
                    thread.latest()->date().value_or(QDateTime()).toString(Qt::ISODate));
        out += (thread.id() + u(" | ") + thread.subject() + u(" | ") + uids.join(u(",")) +
                u(" | ") + people.join(u(",")) + u(" | ") + thread.subjects().join(u("/")) +
                u(" | row ") + QString::number(row ? row->uid().value_or(0) : 0) + u("\n"))
                   .toStdString();
    }
    return out;
}

void expectSame(const QList<EmailThread>& got, const QList<EmailThread>& want,
                const std::string& what) {
    ASSERT_EQ(describe(got, true), describe(want, false)) << what;
    for (qsizetype t = 0; t < want.size(); ++t) {
        ASSERT_EQ(got[t].messages(), want[t].messages()) << what << " thread " << t;
    }
}

} // namespace

// For random subsets of every density, in both groupings, the result is buildThreads over the
// chosen records with the newest message of each as its row.
TEST(SearchThreads, EqualsBuildingTheChosenRecords) {
    QRandomGenerator random(7);
    const QStringList own{u("me@example.com"), u("second@gmail.com")};
    for (int world = 0; world < 4; ++world) {
        const QList<mail::MessagePtr> records = mailbox(random);
        for (const ConversationGrouping grouping :
             {ConversationGrouping::participants, ConversationGrouping::subject}) {
            SearchThreads threads;
            threads.update(records, grouping, own);
            for (int round = 0; round < 40; ++round) {
                // Densities from nearly nothing to everything, the common search shapes; the
                // first few chosen are built directly, the first many group everything.
                const quint32 percent =
                    round == 0 ? 5 : (round == 1 ? 100 : quint32(random.bounded(101)));
                DocSet chosen(std::size_t(records.size()));
                QList<mail::MessagePtr> subset;
                for (qsizetype p = 0; p < records.size(); ++p) {
                    if (random.bounded(100u) < percent) {
                        chosen.set(std::size_t(p));
                        subset.append(records[p]);
                    }
                }
                const std::string what = "world " + std::to_string(world) + ", grouping " +
                                         std::to_string(int(grouping)) + ", round " +
                                         std::to_string(round);
                const QList<EmailThread> want = buildThreads(subset, grouping, own);
                expectSame(threads.threadsOf(chosen), want, what);
                // Asked again (the answer is kept per component), and again with one record
                // less, as when a longer text drops one match.
                expectSame(threads.threadsOf(chosen), want, what + ", again");
                if (!subset.isEmpty()) {
                    const qsizetype drop = random.bounded(int(subset.size()));
                    QList<mail::MessagePtr> fewer = subset;
                    fewer.removeAt(drop);
                    DocSet narrower(std::size_t(records.size()));
                    qsizetype seen = 0;
                    chosen.forEach([&](std::size_t p) {
                        if (seen++ != drop) {
                            narrower.set(p);
                        }
                    });
                    expectSame(threads.threadsOf(narrower), buildThreads(fewer, grouping, own),
                               what + ", one less");
                }
            }
        }
    }
}

// Nothing chosen, nothing grouped, and a new record list or grouping takes effect.
TEST(SearchThreads, FollowsItsInput) {
    QRandomGenerator random(11);
    const QList<mail::MessagePtr> records = mailbox(random);
    SearchThreads threads;
    EXPECT_TRUE(threads.threadsOf(DocSet(8, true)).isEmpty());
    threads.update(records, ConversationGrouping::participants, {});
    EXPECT_TRUE(threads.threadsOf(DocSet(std::size_t(records.size()))).isEmpty());

    const QList<mail::MessagePtr> fewer = records.mid(0, records.size() / 2);
    threads.update(fewer, ConversationGrouping::subject, {});
    expectSame(threads.threadsOf(DocSet(std::size_t(fewer.size()), true)),
               buildThreads(fewer, ConversationGrouping::subject, {}), "half, by subject");
}
