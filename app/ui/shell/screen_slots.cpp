/*
 * Keeps one process-wide table of factory and opener functions that other code registers, and
 * builds or opens screens through it. Each builder calls its registered factory when one is set
 * and otherwise returns a fallback. The fallback is an empty widget for the header and search bar,
 * a centred label for the larger screens, and null for the compose queue row. The open functions
 * do nothing when their slot is empty, and has reports by name whether a slot is filled. Setting a
 * slot again replaces the earlier function.
 */
#include "app/ui/shell/screen_slots.h"

#include <QLabel>

namespace wrenlow::app {

namespace {

// Every member starts as an empty function, so each slot reads as unregistered until its setter
// runs.
struct Slots {
    ScreenSlots::WidgetFactory listHeader;
    ScreenSlots::WidgetFactory searchBar;
    ScreenSlots::WidgetFactory threadList;
    ScreenSlots::ConversationFactory conversationView;
    ScreenSlots::MessageFactory messageView;
    ScreenSlots::MessageFactory htmlReader;
    ScreenSlots::LightboxFactory lightbox;
    ScreenSlots::WidgetFactory composeQueueRow;
    ScreenSlots::WidgetFactory settingsSurface;
    ScreenSlots::ComposerOpener composer;
    ScreenSlots::ComposeManagerOpener composeManager;
    ScreenSlots::SettingsOpener settings;
    ScreenSlots::ContextOpener addAccount;
    ScreenSlots::AccountOpener accountSettings;
    ScreenSlots::ContextOpener accountTransfer;
};

Slots& registry() {
    // A function-local static is built on first use, so setters called from other files' static
    // initialisers find the table ready whatever the order of those files.
    static Slots instance;
    return instance;
}

// What stands in a slot whose screen is not registered: a quiet, centred line.
QWidget* placeholder(const QString& text, QWidget* parent) {
    // The label is owned by parent when a parent is given.
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(text);
    return label;
}

} // namespace

// Each setter moves the function in and replaces any earlier one; passing an empty function clears
// the slot.
void ScreenSlots::setListHeader(WidgetFactory factory) {
    registry().listHeader = std::move(factory);
}
void ScreenSlots::setSearchBar(WidgetFactory factory) {
    registry().searchBar = std::move(factory);
}
void ScreenSlots::setThreadList(WidgetFactory factory) {
    registry().threadList = std::move(factory);
}
void ScreenSlots::setConversationView(ConversationFactory factory) {
    registry().conversationView = std::move(factory);
}
void ScreenSlots::setMessageView(MessageFactory factory) {
    registry().messageView = std::move(factory);
}
void ScreenSlots::setHtmlReader(MessageFactory factory) {
    registry().htmlReader = std::move(factory);
}
void ScreenSlots::setLightbox(LightboxFactory factory) {
    registry().lightbox = std::move(factory);
}
void ScreenSlots::setComposeQueueRow(WidgetFactory factory) {
    registry().composeQueueRow = std::move(factory);
}
void ScreenSlots::setSettingsSurface(WidgetFactory factory) {
    registry().settingsSurface = std::move(factory);
}
void ScreenSlots::setComposerOpener(ComposerOpener opener) {
    registry().composer = std::move(opener);
}
void ScreenSlots::setComposeManagerOpener(ComposeManagerOpener opener) {
    registry().composeManager = std::move(opener);
}
void ScreenSlots::setSettingsOpener(SettingsOpener opener) {
    registry().settings = std::move(opener);
}
void ScreenSlots::setAddAccountOpener(ContextOpener opener) {
    registry().addAccount = std::move(opener);
}
void ScreenSlots::setAccountSettingsOpener(AccountOpener opener) {
    registry().accountSettings = std::move(opener);
}
void ScreenSlots::setAccountTransferOpener(ContextOpener opener) {
    registry().accountTransfer = std::move(opener);
}

QWidget* ScreenSlots::listHeader(MailStore& store, Olv& olv, QWidget* parent) {
    // Without a header factory an empty widget stands in, so ListPane's layout and visibility
    // calls still have a widget to act on.
    return registry().listHeader ? registry().listHeader(store, olv, parent) : new QWidget(parent);
}
QWidget* ScreenSlots::searchBar(MailStore& store, Olv& olv, QWidget* parent) {
    return registry().searchBar ? registry().searchBar(store, olv, parent) : new QWidget(parent);
}
QWidget* ScreenSlots::threadList(MailStore& store, Olv& olv, QWidget* parent) {
    // The larger screens fall back to a label that names them, so a missing registration shows as
    // text rather than as a blank area.
    return registry().threadList ? registry().threadList(store, olv, parent)
                                 : placeholder(QStringLiteral("Threads"), parent);
}
QWidget* ScreenSlots::conversationView(MailStore& store, Olv& olv, QString threadId, bool compact,
                                       std::function<void()> onBack, QWidget* parent) {
    return registry().conversationView
               ? registry().conversationView(store, olv, std::move(threadId), compact,
                                             std::move(onBack), parent)
               : placeholder(QStringLiteral("Conversation"), parent);
}
QWidget* ScreenSlots::messageView(MailStore& store, Olv& olv, mail::MessagePtr message,
                                  std::function<void()> onClose, QWidget* parent) {
    // The message and the onClose callback are moved into the factory. When no factory is
    // registered, the callback is dropped and never called.
    return registry().messageView
               ? registry().messageView(store, olv, std::move(message), std::move(onClose), parent)
               : placeholder(QStringLiteral("Message"), parent);
}
QWidget* ScreenSlots::htmlReader(MailStore& store, Olv& olv, mail::MessagePtr message,
                                 std::function<void()> onClose, QWidget* parent) {
    // htmlReader shares the message view's factory type and its "Message" placeholder, so the two
    // fallbacks look alike.
    return registry().htmlReader
               ? registry().htmlReader(store, olv, std::move(message), std::move(onClose), parent)
               : placeholder(QStringLiteral("Message"), parent);
}
QWidget* ScreenSlots::lightbox(MailStore& store, Olv& olv, QByteArray bytes, QString fileName,
                               std::function<void()> onClose, QWidget* parent) {
    // Only one branch of the conditional runs, so fileName has not been moved from when the
    // placeholder reads it and still holds the name.
    return registry().lightbox
               ? registry().lightbox(store, olv, std::move(bytes), std::move(fileName),
                                     std::move(onClose), parent)
               : placeholder(fileName, parent);
}
QWidget* ScreenSlots::composeQueueRow(MailStore& store, Olv& olv, QWidget* parent) {
    // Unlike the other builders, this one returns null when unregistered, so a caller gets no
    // widget at all and has to handle null.
    return registry().composeQueueRow ? registry().composeQueueRow(store, olv, parent) : nullptr;
}
QWidget* ScreenSlots::settingsSurface(MailStore& store, Olv& olv, QWidget* parent) {
    return registry().settingsSurface ? registry().settingsSurface(store, olv, parent)
                                      : placeholder(QStringLiteral("Settings"), parent);
}

// Compares the name against each slot's name in turn. An unknown or differently spelled name gives
// false rather than an error.
bool ScreenSlots::has(const char* slot) {
    const QByteArray name(slot);
    const Slots& s = registry();
    if (name == "listHeader")
        return bool(s.listHeader);
    if (name == "searchBar")
        return bool(s.searchBar);
    if (name == "threadList")
        return bool(s.threadList);
    if (name == "conversationView")
        return bool(s.conversationView);
    if (name == "messageView")
        return bool(s.messageView);
    if (name == "htmlReader")
        return bool(s.htmlReader);
    if (name == "lightbox")
        return bool(s.lightbox);
    if (name == "composeQueueRow")
        return bool(s.composeQueueRow);
    if (name == "settingsSurface")
        return bool(s.settingsSurface);
    if (name == "composer")
        return bool(s.composer);
    if (name == "composeManager")
        return bool(s.composeManager);
    if (name == "settings")
        return bool(s.settings);
    if (name == "addAccount")
        return bool(s.addAccount);
    if (name == "accountSettings")
        return bool(s.accountSettings);
    if (name == "accountTransfer")
        return bool(s.accountTransfer);
    return false;
}

// A request to open a screen whose opener is unregistered is dropped silently; otherwise the
// request is moved into the opener.
void openComposer(QWidget* context, ComposeRequest request) {
    if (registry().composer) {
        registry().composer(context, std::move(request));
    }
}
void showComposeManager(QWidget* context, QString section) {
    if (registry().composeManager) {
        registry().composeManager(context, std::move(section));
    }
}
// page is passed through as it is, and an empty optional is left for the opener to interpret.
void openSettings(QWidget* context, std::optional<QString> page) {
    if (registry().settings) {
        registry().settings(context, std::move(page));
    }
}
void openAddAccount(QWidget* context) {
    if (registry().addAccount) {
        registry().addAccount(context);
    }
}
void openAccountSettings(QWidget* context, QString accountId) {
    if (registry().accountSettings) {
        registry().accountSettings(context, std::move(accountId));
    }
}
// Like every open function here, this returns nothing, so a caller cannot tell whether a screen
// opened.
void openAccountTransfer(QWidget* context) {
    if (registry().accountTransfer) {
        registry().accountTransfer(context);
    }
}

} // namespace wrenlow::app
