// UID SEARCH with paging for ImapClient.
#include "mail/imap/imap_client.h"
#include "mail/imap/imap_errors.h"

#include <algorithm>

namespace wrenlow::mail::imap {

namespace {

[[noreturn]] void throwGone() {
    throw net::ConnectionLost(QStringLiteral("The mail connection was closed."));
}

QByteArray searchDate(const QDate& date) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QByteArray::number(date.day()) + '-' + months[date.month() - 1] + '-' +
           QByteArray::number(date.year());
}

// The criteria; user text always goes through ImapCommand::string (quoted or literal).
void addCriteria(ImapCommand& command, const ImapSearchQuery& query) {
    const QByteArray text = query.text.toUtf8();
    checkImapSafe(text, "search text");
    auto key = [&](const char* name) {
        command.raw(name).string(text);
    };
    switch (query.kind) {
    case ImapSearchKind::From:
        key("FROM");
        break;
    case ImapSearchKind::To:
        key("TO");
        break;
    case ImapSearchKind::Subject:
        key("SUBJECT");
        break;
    case ImapSearchKind::Body:
        key("BODY");
        break;
    case ImapSearchKind::Text:
        key("TEXT");
        break;
    case ImapSearchKind::ToOrSubject:
        command.raw("OR");
        key("TO");
        key("SUBJECT");
        break;
    case ImapSearchKind::AllTextHeaders:
        command.raw("OR OR OR");
        key("FROM");
        key("TO");
        key("CC");
        key("SUBJECT");
        break;
    case ImapSearchKind::Header: {
        const QByteArray name = query.headerName;
        checkImapSafe(name, "header name");
        if (name.isEmpty() || name.contains(' ') || name.contains(':')) {
            throw ImapInputError(QStringLiteral("Bad header name for a search."));
        }
        command.raw("HEADER").astring(name).string(text);
        break;
    }
    }
    if (query.since && query.since->isValid()) {
        command.raw("SINCE " + searchDate(*query.since));
    }
}

bool isAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

std::function<void(const ImapResponse&)> searchCollector(QList<quint32>* ids) {
    return [ids](const ImapResponse& r) {
        if (r.untagged == ImapUntaggedKind::Search) {
            *ids += r.ids;
        } else if (r.untagged == ImapUntaggedKind::ESearch) {
            *ids += r.esearch.all.expand();
        }
    };
}

} // namespace

QList<quint32> ImapSearchResult::page(int index) const {
    const qsizetype from = qsizetype(index) * pageSize;
    if (index < 0 || from >= uids.size()) {
        return {};
    }
    return uids.mid(from, pageSize);
}

QCoro::Task<ImapSearchResult> ImapClient::search(ImapSearchQuery query, int pageSize) {
    QPointer<ImapClient> self(this);
    ImapSearchResult result;
    result.query = query;
    result.mailbox = engine_->mailbox().name();
    result.pageSize = std::max(1, pageSize);
    ImapCommand command("UID SEARCH");
    if (!isAscii(query.text)) {
        // RFC 9051 §6.4.4: non-ASCII search keys need a charset; UTF-8 is the one every
        // server must know. The key itself travels as a literal.
        command.raw("CHARSET UTF-8");
    }
    addCriteria(command, query);
    ImapCommandOptions options;
    options.exclusive = false;
    QList<quint32> ids;
    options.onUntagged = searchCollector(&ids);
    co_await run(command, options);
    if (!self) {
        throwGone();
    }
    std::sort(ids.begin(), ids.end(), std::greater<quint32>());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    result.uids = ids;
    co_return result;
}

QCoro::Task<QList<ImapFetch>> ImapClient::fetchNextPage(ImapSearchResult& result,
                                                        ImapFetchRequest request) {
    QPointer<ImapClient> self(this);
    const QList<quint32> page = result.page(result.pageIndex);
    if (page.isEmpty()) {
        co_return QList<ImapFetch>();
    }
    request.uid = true;
    QList<ImapFetch> fetched = co_await fetch(ImapIdSet::fromIds(page), request, true);
    if (!self) {
        throwGone();
    }
    ++result.pageIndex;
    std::sort(fetched.begin(), fetched.end(), [](const ImapFetch& a, const ImapFetch& b) {
        return a.uid.value_or(0) > b.uid.value_or(0);
    });
    co_return fetched;
}

} // namespace wrenlow::mail::imap
