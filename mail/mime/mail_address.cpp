/*
 * Converts address header values to and from lists of MailAddress. parseList unfolds the value,
 * joins split encoded words, lets GMime parse it and flattens groups into their member mailboxes.
 * When that yields nothing, a word scan picks out anything shaped like an address.
 * listToHeaderValue goes the other way, building a GMime address list and formatting it with CRLF
 * line endings.
 */
#include "mail/mime/mail_address.h"

#include "mail/mime/gmime_support.h"

namespace wrenlow::mail {

namespace {

void flatten(InternetAddressList* list, QList<MailAddress>& out, int depth) {
    // Members of groups nested more than four levels deep are dropped. Mailboxes with an empty
    // address are skipped, and a missing name becomes an empty string.
    if (!list || depth > 4) {
        return;
    }
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            flatten(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out,
                    depth + 1);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(address)) {
            continue;
        }
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        QString email = QString::fromUtf8(addr ? addr : "").trimmed();
        if (email.isEmpty()) {
            continue;
        }
        const char* name = internet_address_get_name(address);
        out.append(MailAddress{QString::fromUtf8(name ? name : "").trimmed(), email});
    }
}

// Last resort for input GMime gives up on: every word that looks like an address.
QList<MailAddress> scanForAddresses(const QByteArray& raw) {
    QList<MailAddress> out;
    // Each white-space-separated word is stripped of surrounding brackets, quotes and punctuation.
    // It is kept when its first '@' is neither the first nor the last character: "<a@b>," gives
    // a@b with no name.
    const QList<QByteArray> words = raw.simplified().split(' ');
    for (QByteArray word : words) {
        while (!word.isEmpty() && QByteArrayView("<>,;\"'()").contains(word.front())) {
            word.remove(0, 1);
        }
        while (!word.isEmpty() && QByteArrayView("<>,;\"'()").contains(word.back())) {
            word.chop(1);
        }
        if (word.indexOf('@') > 0 && word.indexOf('@') < word.size() - 1) {
            out.append(MailAddress{QString(), QString::fromUtf8(word)});
        }
    }
    return out;
}

} // namespace

// The name is joined as is, without quoting.
QString MailAddress::toDisplayString() const {
    if (name.isEmpty()) {
        return email;
    }
    return name + QStringLiteral(" <") + email + QLatin1Char('>');
}

QByteArray MailAddress::toHeaderValue() const {
    return listToHeaderValue({*this});
}

QList<MailAddress> MailAddress::parseList(const QByteArray& rawValue) {
    QList<MailAddress> out;
    const QByteArray value = gmime::coalesceEncodedWords(gmime::unfold(rawValue));
    if (value.isEmpty()) {
        return out;
    }
    InternetAddressList* list = internet_address_list_parse(gmime::options(), value.constData());
    // flatten copies the strings it needs, so the list is released right after.
    if (list) {
        flatten(list, out, 0);
        g_object_unref(list);
    }
    // The fallback runs whenever no usable mailbox came out, including when GMime returned a list
    // holding only empty or unknown entries.
    if (out.isEmpty()) {
        out = scanForAddresses(value);
    }
    return out;
}

QList<MailAddress> MailAddress::parseList(const QString& text) {
    return parseList(text.toUtf8());
}

QByteArray MailAddress::listToHeaderValue(const QList<MailAddress>& addresses) {
    gmime::Ref<InternetAddressList> list(internet_address_list_new());
    for (const MailAddress& address : addresses) {
        const QByteArray name = address.name.toUtf8();
        const QByteArray email = address.email.toUtf8();
        InternetAddress* mailbox =
            internet_address_mailbox_new(name.constData(), email.constData());
        // GMime would otherwise pick the smallest charset that fits; keep everything UTF-8.
        internet_address_set_charset(mailbox, "utf-8");
        // The list takes its own reference to the mailbox, so the local one is released.
        internet_address_list_add(list.get(), mailbox);
        g_object_unref(mailbox);
    }
    // TRUE asks for header encoding, so non-ASCII names come out as RFC 2047 words; a null result
    // gives an empty array.
    char* text = internet_address_list_to_string(list.get(), gmime::crlfFormat(), TRUE);
    QByteArray out(text ? text : "");
    g_free(text);
    return out;
}

} // namespace wrenlow::mail
