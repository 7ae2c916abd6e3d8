/*
 * Settings setters and the reader's view state. Each setter changes a field of the store, hands
 * the same value to `accountStore_` (most skip both when the value is unchanged) and then calls
 * `notifyListeners`. The view state has four layers: the pane message, the HTML reader with its
 * source rectangle, the lightbox and search. Opening one layer resets the fields of the others it
 * excludes. `dismissCurrentView` closes the topmost open layer, one per call.
 */
#include "app/models/thread/mailbox_address.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"

namespace wrenlow::app {

namespace {

std::optional<QString> senderKey(const mail::MessagePtr& message) {
    if (!message) {
        return std::nullopt;
    }
    const std::optional<QString> email = fromEmail(*message);
    if (!email) {
        return std::nullopt;
    }
    const QString key = email->trimmed().toLower();
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

} // namespace

void MailStore::setConversationGrouping(ConversationGrouping grouping) {
    if (grouping == conversationGrouping_) {
        return;
    }
    // A new grouping invalidates the open thread and the messages shown from it, so they are
    // closed.
    conversationGrouping_ = grouping;
    // Thread ids change with the grouping.
    selectedThreadId_.reset();
    paneMessage_.reset();
    htmlReaderMessage_.reset();
    readerSourceRect_.reset();
    accountStore_->setConversationGrouping(grouping);
    notifyListeners();
}

void MailStore::setHtmlBubbleMode(HtmlBubbleMode mode) {
    if (mode == htmlBubbleMode_) {
        return;
    }
    htmlBubbleMode_ = mode;
    accountStore_->setHtmlBubbleMode(mode);
    notifyListeners();
}

void MailStore::setHtmlBubblePreviewHeight(double height) {
    // The clamped value is both compared and stored, so a request outside the range that clamps to
    // the current height is a no-op.
    const double clamped = clampHtmlBubblePreviewHeight(height);
    if (clamped == htmlBubblePreviewHeight_) {
        return;
    }
    htmlBubblePreviewHeight_ = clamped;
    accountStore_->setHtmlBubblePreviewHeight(clamped);
    notifyListeners();
}

void MailStore::setFocusMessagesOnHover(bool focus) {
    if (focus == focusMessagesOnHover_) {
        return;
    }
    focusMessagesOnHover_ = focus;
    accountStore_->setFocusMessagesOnHover(focus);
    notifyListeners();
}

// There is no equality check here: the value is saved and listeners notified every time.
void MailStore::setSidebarHidden(bool hidden) {
    sidebarHidden_ = hidden;
    accountStore_->setSidebarHidden(hidden);
    notifyListeners();
}

void MailStore::toggleSidebar() {
    setSidebarHidden(!sidebarHidden_);
}

void MailStore::setSidebarRight(bool right) {
    // The shell geometry is told only which side the sidebar is on. `std::nullopt` leaves its row
    // height as it is.
    if (options_.olv) {
        options_.olv->setShellGeometry(right, std::nullopt);
    }
    accountStore_->setSidebarRight(right);
    notifyListeners();
}

void MailStore::setSidebarRowHeight(double height) {
    // Without a shell the locally clamped height is saved. With one, the height the shell reports
    // after applying the request is saved instead.
    double clamped = std::clamp(height, double(Olv::minRowHeight), double(Olv::maxRowHeight));
    if (options_.olv) {
        options_.olv->setShellGeometry(std::nullopt, height);
        clamped = options_.olv->sidebarRowHeight();
    }
    accountStore_->setSidebarRowHeight(clamped);
    notifyListeners();
}

void MailStore::setSyncInterval(int minutes) {
    syncIntervalMinutes_ = minutes;
    accountStore_->setSyncIntervalMinutes(minutes);
    // In configuration-only mode no poll timer runs, so only the saved interval changes.
    if (!options_.configurationOnly) {
        restartPollTimer();
    }
    notifyListeners();
}

QCoro::Task<> MailStore::setNotificationsEnabled(bool enabled) {
    Guard guard(this);
    // Permission is asked for only when turning notifications on and not already granted. The
    // answer is kept apart from the user's choice, which is stored either way.
    if (enabled && !systemNotificationsAllowed_) {
        const bool allowed = co_await startNotificationService();
        if (gone(guard)) {
            co_return;
        }
        systemNotificationsAllowed_ = allowed;
    }
    if (enabled != notificationsEnabled_) {
        notificationsEnabled_ = enabled;
        accountStore_->setNotificationsEnabled(enabled);
    }
    notifyListeners();
}

void MailStore::trustRemoteContentFor(const MessagePtr& message) {
    const std::optional<QString> sender = senderKey(message);
    if (!sender) {
        return;
    }
    trustedSenders_.insert(*sender);
    accountStore_->setTrustedRemoteContentSenders(trustedSenders_);
    notifyListeners();
}

void MailStore::revokeRemoteContentTrust(const QString& address) {
    // The address is normalised like `senderKey`, so it matches what `trustRemoteContentFor`
    // stored. Unknown addresses change nothing.
    if (!trustedSenders_.remove(address.trimmed().toLower())) {
        return;
    }
    accountStore_->setTrustedRemoteContentSenders(trustedSenders_);
    notifyListeners();
}

bool MailStore::trustsRemoteContentFor(const MessagePtr& message) const {
    const std::optional<QString> sender = senderKey(message);
    return sender && trustedSenders_.contains(*sender);
}

// ---- view state ----------------------------------------------------------------------------

void MailStore::openMessageInPane(MessagePtr message) {
    // The pane and the HTML reader are exclusive: opening the pane closes the reader but leaves an
    // open lightbox.
    paneMessage_ = std::move(message);
    htmlReaderMessage_.reset();
    readerSourceRect_.reset();
    notifyListeners();
}

void MailStore::closePaneMessage() {
    paneMessage_.reset();
    notifyListeners();
}

// The reader closes the pane and any lightbox, and remembers where it was opened from.
void MailStore::openHtmlReader(MessagePtr message, QRectF sourceRect) {
    paneMessage_.reset();
    lightbox_.reset();
    htmlReaderMessage_ = std::move(message);
    readerSourceRect_ = sourceRect;
    notifyListeners();
}

void MailStore::closeHtmlReader() {
    htmlReaderMessage_.reset();
    readerSourceRect_.reset();
    lightbox_.reset();
    notifyListeners();
}

void MailStore::showLightbox(QString fileName, QByteArray bytes) {
    lightbox_ = Lightbox{std::move(bytes), std::move(fileName)};
    notifyListeners();
}

void MailStore::closeLightbox() {
    lightbox_.reset();
    notifyListeners();
}

// Closes the lightbox, then the reader, then the pane, then search, one per call. Returns false
// when nothing was open.
bool MailStore::dismissCurrentView() {
    if (lightbox_) {
        closeLightbox();
        return true;
    }
    if (htmlReaderMessage_) {
        closeHtmlReader();
        return true;
    }
    if (paneMessage_) {
        closePaneMessage();
        return true;
    }
    if (searchOpen()) {
        closeSearch();
        return true;
    }
    return false;
}

void MailStore::toggleUnreadFilter() {
    showUnreadOnly_->setValue(!showUnreadOnly_->value());
    // Turning the filter off clears the retirements, so a later filter starts from none.
    if (!showUnreadOnly_->value()) {
        clearUnreadRetirements();
    }
}

} // namespace wrenlow::app
