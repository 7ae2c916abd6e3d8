#pragma once

#include "app/models/thread/mailbox_address.h"
#include "mail/mime/mime_message.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace wrenlow::app {

struct ThreadAddress;

// Who counts as "the other people" of a conversation: every address but the user's own,
// compared in canonical form under the domain settings of the build.
class ConversationPeople {
public:
    ConversationPeople(const QStringList& ownAddresses, const MailboxAddressSettings& settings);

    // Whether the build's domain settings differ from the defaults the records' kept canonical
    // forms were made with.
    bool customDomains() const { return custom_; }
    const MailboxAddressSettings& settings() const { return settings_; }

    // Whether `canonical` (with its TextHash) is one of the user's addresses.
    bool isOwn(const QString& canonical, quint64 hash) const {
        for (const auto& [ownHash, own] : own_) {
            if (ownHash == hash && (own.constData() == canonical.constData() || own == canonical)) {
                return true;
            }
        }
        return false;
    }
    bool hasOwn() const { return !own_.isEmpty(); }

    // The other people of a conversation of `messages` (oldest first): every address of every
    // message in order, keyed by its canonical form, own addresses left out, a later record
    // replacing the stored one for the same key while the key keeps its position; when that
    // leaves nobody, all addresses keyed by lower case. Sorted by lower case (stable).
    QList<mail::MailAddress> of(const QList<mail::MessagePtr>& messages) const;

private:
    MailboxAddressSettings settings_;
    bool custom_;
    QList<std::pair<quint64, QString>> own_;
};

} // namespace wrenlow::app
