#include "app/ui/settings_window/configuration_fingerprint.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"

#include <QCryptographicHash>
#include <QDataStream>

namespace wrenlow::app {

namespace {

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace

QByteArray configurationFingerprint(const MailStore& store) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << AccountConfig::encodeList(store.accounts()) << Workspace::encodeList(store.workspaces())
        << store.currentWorkspaceIndex() << MailStore::allWorkspaces().themeKey
        << store.sidebarHidden() << store.syncIntervalMinutes() << int(store.conversationGrouping())
        << int(store.htmlBubbleMode()) << store.htmlBubblePreviewHeight()
        << store.focusMessagesOnHover() << store.notificationsEnabled()
        << sorted(store.trustedRemoteContentSenders()) << sorted(store.blockedSenders());
    if (const Olv* olv = store.options().olv) {
        out << olv->sidebarRight() << olv->sidebarRowHeight();
    }
    // Only the digest is kept: the accounts' text holds their passwords.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace wrenlow::app
