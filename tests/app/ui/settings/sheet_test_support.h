#pragma once

// Helpers for the tests of the settings, account and transfer sheets: a window root over a
// store of a private test world, widget lookups by accessible name, and answering the app's
// own in-window menu.

#include "app/main/app_root.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/menu_rows.h"
#include "app/ui/widgets/modal_layer.h"
#include "support/async_test.h"
#include "support/store_world.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <memory>
#include <ostream>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace wrenlow::test {

// A window root for sheet tests: its own tokens, the given store and an empty screen.
class SheetRoot : public app::AppRoot {
public:
    explicit SheetRoot(app::MailStore* store, platform::Engine* engine = nullptr)
        : AppRoot(new app::Olv), store_(store), engine_(engine) {
        rebuild();
    }
    app::MailStore* mailStore() override { return store_; }
    platform::Engine* engine() const override { return engine_; }

protected:
    QWidget* buildScreen() override { return new QWidget; }

private:
    app::MailStore* store_;
    platform::Engine* engine_;
};

// A world with a configuration-only store (a settings window's) and a window around it.
struct SheetWorld {
    explicit SheetWorld(bool configurationOnly = true, QSize size = QSize(1280, 800))
        : configurationOnly_(configurationOnly), size_(size) {}

    // Saves `accounts` (when given) as an earlier run would have, then builds and starts the
    // store and the window.
    void start(const QList<app::AccountConfig>& accounts = {},
               std::function<void(app::MailStoreOptions&)> adjust = {}) {
        if (!accounts.isEmpty()) {
            world.seed(accounts);
        }
        app::MailStoreOptions options = world.options(configurationOnly_);
        if (adjust) {
            adjust(options);
        }
        store = std::make_unique<app::MailStore>(options);
        runTask(configurationOnly_ ? store->initForSettings() : store->init());
        window = std::make_unique<SheetRoot>(store.get());
        window->resize(size_);
        window->show();
        QApplication::setActiveWindow(window.get());
    }

    // A fresh store over the same storage, as the next start would read it.
    std::unique_ptr<app::MailStore> restarted() const {
        auto next = std::make_unique<app::MailStore>(world.options(true));
        runTask(next->initForSettings());
        return next;
    }

    ~SheetWorld() {
        window.reset();
        if (store) {
            store->dispose();
        }
        store.reset();
    }

    StoreWorld world;
    std::unique_ptr<app::MailStore> store;
    std::unique_ptr<SheetRoot> window;

private:
    bool configurationOnly_;
    QSize size_;
};

// The visible control under `root` whose accessible name is `name` (or null). Labels, which
// are named by their own text, are passed over: the control they name is wanted.
template <typename T = QWidget> T* findNamedAs(QWidget* root, const QString& name) {
    if (!root) {
        return nullptr;
    }
    const auto candidates = root->findChildren<T*>();
    for (T* w : candidates) {
        if (!w->isVisible()) {
            continue;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (iface && iface->role() != QAccessible::StaticText &&
            iface->text(QAccessible::Name) == name) {
            return w;
        }
    }
    return nullptr;
}

inline QWidget* findNamed(QWidget* root, const QString& name) {
    return findNamedAs<QWidget>(root, name);
}

inline void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Types into a field as a person would (replacing what it held).
inline void typeInto(QLineEdit* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    field->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(field, text);
    }
}

// Picks the row labelled `label` of the app's in-window menu that is open over `window`.
inline bool chooseMenuRow(QWidget* window, const QString& label) {
    if (!waitUntil([&] { return app::ModalLayer::topmost(window) != nullptr; })) {
        return false;
    }
    for (app::MenuRow* row : window->findChildren<app::MenuRow*>()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row);
        if (row->isVisible() && iface && iface->text(QAccessible::Name) == label) {
            row->activate();
            return true;
        }
    }
    return false;
}

// An IMAP account that nobody connects to (settings tests never connect).
inline app::AccountConfig imapAccount(const QString& name, const QString& email) {
    app::AccountConfig a;
    a.id = app::MailStore::newId();
    a.displayName = name;
    a.email = email;
    a.kind = app::AccountKind::imap;
    a.incomingHost = QStringLiteral("imap.example.test");
    a.outgoingHost = QStringLiteral("smtp.example.test");
    a.password = QStringLiteral("pw-") + email;
    return a;
}

} // namespace wrenlow::test
