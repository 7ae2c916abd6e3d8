#pragma once

#include "app/services/compose_persistence/saved_draft.h"
#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

class MailStore;
class Olv;

// What a new composer is opened with (all optional).
struct ComposeRequest {
    mail::MessagePtr reply;
    bool replyAll = false;
    mail::MessagePtr forward;
    std::optional<QString> initialAccountId;
    std::optional<SavedDraft> draft;
    std::optional<QString> initialTo;
    std::optional<QString> initialSubject;
    std::optional<QString> initialBody;
    QStringList initialAttachmentPaths;
    // Cc and Bcc of a compose intent (shown when given).
    std::optional<QString> initialCc;
    std::optional<QString> initialBcc;
};

// Where the screens of the main and settings windows meet without knowing each other. Each
// screen folder registers its factories once, at load time (a static registration in its own
// source file); the shell and the other screens build and open screens only through here. An
// empty slot gives a plain empty state (factories) or does nothing (openers).
class ScreenSlots {
public:
    // A widget over the window's store and tokens.
    using WidgetFactory = std::function<QWidget*(MailStore& store, Olv& olv, QWidget* parent)>;
    // The conversation of `threadId`; `compact` in the foldable and narrow layouts, where
    // `onBack` returns to the list.
    using ConversationFactory =
        std::function<QWidget*(MailStore& store, Olv& olv, QString threadId, bool compact,
                               std::function<void()> onBack, QWidget* parent)>;
    // One message (message view, HTML reader); `onClose` closes it.
    using MessageFactory =
        std::function<QWidget*(MailStore& store, Olv& olv, mail::MessagePtr message,
                               std::function<void()> onClose, QWidget* parent)>;
    using LightboxFactory =
        std::function<QWidget*(MailStore& store, Olv& olv, QByteArray bytes, QString fileName,
                               std::function<void()> onClose, QWidget* parent)>;

    using ComposerOpener = std::function<void(QWidget* context, ComposeRequest request)>;
    // Initial section: "drafts" or "outbox".
    using ComposeManagerOpener = std::function<void(QWidget* context, QString section)>;
    // Opens the settings (window, drawer or overlay by width) at a page ("general", "spaces",
    // "accounts", ...) or the first one.
    using SettingsOpener = std::function<void(QWidget* context, std::optional<QString> page)>;
    using ContextOpener = std::function<void(QWidget* context)>;
    using AccountOpener = std::function<void(QWidget* context, QString accountId)>;

    // The middle column: its header, the search bar and the list.
    static void setListHeader(WidgetFactory factory);
    static void setSearchBar(WidgetFactory factory);
    static void setThreadList(WidgetFactory factory);
    // The reading pane and what stacks above it.
    static void setConversationView(ConversationFactory factory);
    static void setMessageView(MessageFactory factory);
    static void setHtmlReader(MessageFactory factory);
    static void setLightbox(LightboxFactory factory);
    // The sidebar's "Drafts & Outbox" row.
    static void setComposeQueueRow(WidgetFactory factory);
    // The settings surface (settings window root, drawer and overlay).
    static void setSettingsSurface(WidgetFactory factory);

    static void setComposerOpener(ComposerOpener opener);
    static void setComposeManagerOpener(ComposeManagerOpener opener);
    static void setSettingsOpener(SettingsOpener opener);
    static void setAddAccountOpener(ContextOpener opener);
    static void setAccountSettingsOpener(AccountOpener opener);
    static void setAccountTransferOpener(ContextOpener opener);

    // Builders used by the shell; each returns the registered screen or a plain empty state.
    static QWidget* listHeader(MailStore& store, Olv& olv, QWidget* parent);
    static QWidget* searchBar(MailStore& store, Olv& olv, QWidget* parent);
    static QWidget* threadList(MailStore& store, Olv& olv, QWidget* parent);
    static QWidget* conversationView(MailStore& store, Olv& olv, QString threadId, bool compact,
                                     std::function<void()> onBack, QWidget* parent);
    static QWidget* messageView(MailStore& store, Olv& olv, mail::MessagePtr message,
                                std::function<void()> onClose, QWidget* parent);
    static QWidget* htmlReader(MailStore& store, Olv& olv, mail::MessagePtr message,
                               std::function<void()> onClose, QWidget* parent);
    static QWidget* lightbox(MailStore& store, Olv& olv, QByteArray bytes, QString fileName,
                             std::function<void()> onClose, QWidget* parent);
    static QWidget* composeQueueRow(MailStore& store, Olv& olv, QWidget* parent);
    static QWidget* settingsSurface(MailStore& store, Olv& olv, QWidget* parent);
    static bool has(const char* slot);
};

// The openers every screen calls (each does nothing while its screen is not registered).
void openComposer(QWidget* context, ComposeRequest request = {});
void showComposeManager(QWidget* context, QString section = QStringLiteral("drafts"));
void openSettings(QWidget* context, std::optional<QString> page = std::nullopt);
void openAddAccount(QWidget* context);
void openAccountSettings(QWidget* context, QString accountId);
void openAccountTransfer(QWidget* context);

} // namespace wrenlow::app
