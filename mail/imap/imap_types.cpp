/*
 * Implements the helpers behind the IMAP record types: case-insensitive lookups of body-part
 * parameters and LIST attributes, building id sets from loose ids or sequence-set text, and
 * walking, counting and printing their ranges. UINT32_MAX stands for "*" both in parse and
 * toString, so "*" survives a round trip. Ranges keep the order they were added in; only fromIds
 * sorts and merges them.
 */
#include "mail/imap/imap_types.h"

#include <algorithm>
#include <limits>

namespace wrenlow::mail::imap {

// The first parameter whose name matches wins; a missing name gives a null array.
QByteArray ImapBodyPart::param(const QByteArray& name) const {
    for (const auto& [key, value] : params) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

bool ImapListEntry::hasAttribute(const QByteArray& attribute) const {
    return std::any_of(attributes.begin(), attributes.end(), [&](const QByteArray& a) {
        return a.compare(attribute, Qt::CaseInsensitive) == 0;
    });
}

ImapIdSet ImapIdSet::fromIds(QList<quint32> ids) {
    std::sort(ids.begin(), ids.end());
    ImapIdSet set;
    for (quint32 id : ids) {
        // An id merges into the last range when it is at most one past its end, so sorted
        // {3,4,4,7} gives 3:4,7. The max test stops last + 1 from wrapping to 0.
        if (!set.ranges_.isEmpty() &&
            set.ranges_.last().last != std::numeric_limits<quint32>::max() &&
            set.ranges_.last().last + 1 >= id) {
            set.ranges_.last().last = std::max(set.ranges_.last().last, id);
        } else {
            set.ranges_.append({id, id});
        }
    }
    return set;
}

std::optional<ImapIdSet> ImapIdSet::parse(const QByteArray& text) {
    ImapIdSet set;
    // Empty text fails, while an empty part such as in "1,,2" fails below through number().
    if (text.isEmpty()) {
        return std::nullopt;
    }
    for (const QByteArray& part : text.split(',')) {
        const qsizetype colon = part.indexOf(':');
        auto number = [](const QByteArray& n) -> std::optional<quint32> {
            if (n == "*") {
                return std::numeric_limits<quint32>::max();
            }
            bool ok = false;
            const quint32 value = n.toUInt(&ok);
            // Explicit signs are refused on top of toUInt's own check, so "+5" and "-1" fail.
            if (!ok || n.isEmpty() || n.at(0) == '+' || n.at(0) == '-') {
                return std::nullopt;
            }
            return value;
        };
        const auto first = number(colon < 0 ? part : part.left(colon));
        const auto last = colon < 0 ? first : number(part.mid(colon + 1));
        if (!first || !last) {
            return std::nullopt;
        }
        // Reversed bounds are normalised, so "9:4" stores 4:9.
        set.addRange(std::min(*first, *last), std::max(*first, *last));
    }
    return set;
}

void ImapIdSet::addRange(quint32 first, quint32 last) {
    ranges_.append({std::min(first, last), std::max(first, last)});
}

bool ImapIdSet::contains(quint32 id) const {
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [id](const ImapIdRange& r) { return id >= r.first && id <= r.last; });
}

QList<quint32> ImapIdSet::expand(qsizetype limit) const {
    QList<quint32> out;
    for (const auto& range : ranges_) {
        // The counter is 64-bit so a range ending at UINT32_MAX ("*") stops instead of wrapping to
        // 0.
        for (quint64 id = range.first; id <= range.last; ++id) {
            if (out.size() >= limit) {
                return out;
            }
            out.append(quint32(id));
        }
    }
    return out;
}

quint64 ImapIdSet::count() const {
    quint64 total = 0;
    for (const auto& range : ranges_) {
        // Widened before adding 1, so 1:* counts 4294967295 without overflow.
        total += quint64(range.last) - range.first + 1;
    }
    return total;
}

QByteArray ImapIdSet::toString() const {
    QByteArray out;
    auto text = [](quint32 id) {
        return id == std::numeric_limits<quint32>::max() ? QByteArray("*") : QByteArray::number(id);
    };
    for (const auto& range : ranges_) {
        if (!out.isEmpty()) {
            out += ',';
        }
        out += text(range.first);
        if (range.last != range.first) {
            out += ':' + text(range.last);
        }
    }
    return out;
}

QByteArray imapStatusName(ImapStatus status) {
    switch (status) {
    case ImapStatus::Ok:
        return "OK";
    case ImapStatus::No:
        return "NO";
    case ImapStatus::Bad:
        return "BAD";
    case ImapStatus::Bye:
        return "BYE";
    case ImapStatus::Preauth:
        return "PREAUTH";
    // None has no name and yields an empty array.
    case ImapStatus::None:
        break;
    }
    return QByteArray();
}

} // namespace wrenlow::mail::imap
