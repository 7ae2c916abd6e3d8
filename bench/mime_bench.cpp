// MIME record costs: parsing realistic messages through the record (parse, subject, sender,
// body text) against plain GMime doing the same work on the same bytes, and the memory of
// large pools of envelope-only records.
//
// Memory figures are the growth of the resident set while a pool is built (counters
// "rss_mb" and "bytes_per_record"); run this program alone for stable numbers.

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "corpus.h"
#include "mail/mime/mime_message.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

using wrenlow::mail::MessagePtr;
using wrenlow::mail::MimeMessage;

namespace {

// 500 generated messages, built once on first use and shared by every benchmark; each benchmark
// calls this before its timing loop.
const QList<QByteArray>& corpus() {
    static const QList<QByteArray> messages = wrenlow::bench::CorpusGenerator().corpus(500);
    return messages;
}

qint64 corpusBytes() {
    qint64 total = 0;
    for (const QByteArray& m : corpus()) {
        total += m.size();
    }
    return total;
}

// Each message is parsed, then its subject and sender are read and its plain text decoded, falling
// back to HTML. Items count messages: 500 per iteration.
void BM_RecordParseAndDecode(benchmark::State& state) {
    const auto& messages = corpus();
    for (auto _ : state) {
        for (const QByteArray& bytes : messages) {
            const MessagePtr message = MimeMessage::parse(bytes);
            benchmark::DoNotOptimize(message->subject());
            benchmark::DoNotOptimize(message->from());
            auto text = message->decodeTextPlainPart();
            if (!text) {
                text = message->decodeTextHtmlPart();
            }
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * messages.size());
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}
BENCHMARK(BM_RecordParseAndDecode)->Unit(benchmark::kMillisecond);

// The same work written directly against GMime: parse, subject, From, first text part decoded
// to UTF-8.
GMimeTextPart* firstText(GMimeObject* object, const char* subtype) {
    // Depth-first search in part order, returning the first match: in a multipart/alternative with
    // text/plain before text/html, a search for "plain" returns the first part. Text parts marked
    // as attachments never match.
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            if (GMimeTextPart* found =
                    firstText(g_mime_multipart_get_part(multipart, i), subtype)) {
                return found;
            }
        }
        return nullptr;
    }
    if (GMIME_IS_TEXT_PART(object) && !g_mime_part_is_attachment(GMIME_PART(object)) &&
        g_mime_content_type_is_type(g_mime_object_get_content_type(object), "text", subtype)) {
        return GMIME_TEXT_PART(object);
    }
    return nullptr;
}

void BM_PlainGMimeParseAndDecode(benchmark::State& state) {
    const auto& messages = corpus();
    // GMime is initialized before the timed loop, so set-up is not measured.
    g_mime_init();
    for (auto _ : state) {
        for (const QByteArray& bytes : messages) {
            GMimeStream* stream =
                g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            const char* subject = g_mime_message_get_subject(message);
            benchmark::DoNotOptimize(QString::fromUtf8(subject ? subject : ""));
            InternetAddressList* from = g_mime_message_get_from(message);
            QList<QString> names;
            // Only display names are collected, one per From address, with an empty string where a
            // name is missing.
            for (int i = 0; i < internet_address_list_length(from); ++i) {
                InternetAddress* a = internet_address_list_get_address(from, i);
                const char* name = internet_address_get_name(a);
                names.append(QString::fromUtf8(name ? name : ""));
            }
            benchmark::DoNotOptimize(names);
            GMimeObject* body = g_mime_message_get_mime_part(message);
            GMimeTextPart* text = body ? firstText(body, "plain") : nullptr;
            if (!text && body) {
                text = firstText(body, "html");
            }
            if (text) {
                // g_mime_text_part_get_text returns a newly allocated string converted to UTF-8,
                // released with g_free.
                char* utf8 = g_mime_text_part_get_text(text);
                benchmark::DoNotOptimize(QString::fromUtf8(utf8 ? utf8 : ""));
                g_free(utf8);
            }
            // The message, parser and stream are each released once per message, so nothing is
            // held across iterations.
            g_object_unref(message);
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    state.SetItemsProcessed(state.iterations() * messages.size());
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}
BENCHMARK(BM_PlainGMimeParseAndDecode)->Unit(benchmark::kMillisecond);

// Parse only: the record's header index against GMime's full parse.
void BM_RecordParseOnly(benchmark::State& state) {
    // No accessor is called, so only the parse itself is timed; no byte rate is reported.
    for (auto _ : state) {
        for (const QByteArray& bytes : corpus()) {
            benchmark::DoNotOptimize(MimeMessage::parse(bytes));
        }
    }
    state.SetItemsProcessed(state.iterations() * corpus().size());
}
BENCHMARK(BM_RecordParseOnly)->Unit(benchmark::kMillisecond);

// malloc_trim(0) first hands freed heap back to the system, so the figure follows live memory. The
// second statm field counts resident pages: 25000 pages × 4096 gives 102400000 bytes. Returns 0 if
// statm cannot be read.
qint64 residentBytes() {
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

constexpr int kPoolSize = 100000;

// A growth of 52428800 bytes reports rss_mb 50 and bytes_per_record 524.288.
void reportPool(benchmark::State& state, qint64 before) {
    const qint64 grown = residentBytes() - before;
    state.counters["rss_mb"] = double(grown) / (1024.0 * 1024.0);
    state.counters["bytes_per_record"] = double(grown) / kPoolSize;
}

// 100k records built from IMAP ENVELOPE data, as a freshly loaded mailbox holds them, after
// the thread list has read subject, date and sender of each.
void BM_EnvelopePoolMemory(benchmark::State& state) {
    // The source envelopes are built before the first measurement, so their memory is part of the
    // baseline.
    wrenlow::bench::CorpusGenerator generator;
    QList<wrenlow::mail::MailEnvelope> envelopes;
    for (int i = 0; i < kPoolSize; ++i) {
        envelopes.append(generator.envelope(i));
    }
    // Arg 0 only builds the records; Arg 1 also reads subject, date, sender, recipients and Cc of
    // each one.
    const bool decode = state.range(0) != 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        std::vector<MessagePtr> pool;
        pool.reserve(kPoolSize);
        for (int i = 0; i < kPoolSize; ++i) {
            auto message = MimeMessage::fromEnvelope(envelopes[i]);
            message->setUid(quint32(i + 1));
            message->setSequenceId(quint32(i + 1));
            message->setSize(10240);
            message->setSeen(i % 3 != 0);
            message->setOwnerId(QStringLiteral("3f1c2a9e-0000-4000-8000-000000000001"));
            if (decode) {
                benchmark::DoNotOptimize(message->subject());
                benchmark::DoNotOptimize(message->date());
                benchmark::DoNotOptimize(message->from());
                benchmark::DoNotOptimize(message->to());
                benchmark::DoNotOptimize(message->cc());
            }
            pool.push_back(std::move(message));
        }
        // The sources are freed before measuring, leaving the pool's growth alone in the figure.
        // Since the list is emptied here, the benchmark is registered for one iteration.
        envelopes.clear(); // the pool holds its own copies
        envelopes.squeeze();
        reportPool(state, before);
    }
}
BENCHMARK(BM_EnvelopePoolMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// 100k records restored from a folder cache: small synthetic messages with the envelope-only
// marker and a 260-character preview, parsed from text.
void BM_CachedEnvelopePoolMemory(benchmark::State& state) {
    // From and Subject are encoded words, so reading them requires decoding. Senders repeat every
    // 997 messages, and the body is nine repeats of a single phrase.
    QList<QByteArray> texts;
    for (int i = 0; i < kPoolSize; ++i) {
        texts.append(
            "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <user" + QByteArray::number(i % 997) +
            "@example.net>\r\nTo: Me <me@example.org>\r\nSubject: =?UTF-8?Q?Quartalsbericht"
            "_f=C3=BCr_Q3?= " +
            QByteArray::number(i) + "\r\nDate: Tue, 15 Dec 2026 03:30:33 +0000\r\nMessage-Id: <" +
            QByteArray::number(i) +
            ".abcdef@example.net>\r\nX-Wrenlow-Envelope-Only: 1\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit"
            "\r\n\r\n" +
            QByteArray("Preview text of the message, ").repeated(9) + "\r\n");
    }
    for (auto _ : state) {
        const qint64 before = residentBytes();
        std::vector<MessagePtr> pool;
        pool.reserve(kPoolSize);
        for (int i = 0; i < kPoolSize; ++i) {
            // Each entry is decoded from its own JSON text: its bytes are its own.
            QByteArray own(texts[i].constData(), texts[i].size());
            auto message = MimeMessage::parse(own);
            message->setUid(quint32(i + 1));
            benchmark::DoNotOptimize(message->subject());
            benchmark::DoNotOptimize(message->date());
            benchmark::DoNotOptimize(message->from());
            pool.push_back(std::move(message));
        }
        // Emptied before measuring, like the envelope sources above, which is why this benchmark
        // also runs one iteration.
        texts.clear();
        texts.squeeze();
        reportPool(state, before);
    }
}
BENCHMARK(BM_CachedEnvelopePoolMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The generated main initializes and runs every registered benchmark; no Qt application object is
// created here.
BENCHMARK_MAIN();
