#pragma once

#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>

namespace wrenlow::platform {
class Engine;
}

namespace wrenlow::app {

class MailStore;
class Olv;

// What the two window roots share: the window's design tokens, its store, and a frame that takes
// the new look in place whenever the tokens' revision changes (theme or shell geometry): the
// palette and style sheet are applied again, the old look fades out over the new one, and the
// screens repaint (they read the tokens when they paint, or listen to Olv::revisionChanged).
// Nothing is rebuilt, so scroll positions, selections and typed text survive a theme change.
// Screens inside a root reach its store through mailStoreProvider().
class AppRoot : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds themeAnimationDuration{200};

    // Takes ownership of `olv`.
    AppRoot(Olv* olv, QWidget* parent = nullptr);
    ~AppRoot() override;

    Olv& olv() const { return *olv_; }
    // The window's store: the shared store in the main window, the configuration-only store
    // in a settings window. Created on first use.
    virtual MailStore* mailStore() = 0;
    // The engine the window runs in (its channels to the host); null without a host (tests).
    virtual platform::Engine* engine() const { return nullptr; }

    // How often the frame was built (the first build counts; a change of look is no build).
    int buildCount() const { return buildCount_; }
    // How often the look was applied again after a change of the tokens.
    int restyleCount() const { return restyleCount_; }
    QWidget* screen() const { return screen_; }

    // The root around `widget`, or null.
    static AppRoot* of(const QWidget* widget);

protected:
    // Builds the frame's screen: at start and on each explicit rebuild().
    virtual QWidget* buildScreen() = 0;
    // Replaces the screen with a new one in the current look (a root whose first screen
    // depends on state it learns later, like the settings window once its store is ready).
    void rebuild();

private:
    // Applies the tokens' look to the frame in place, fading from the old one.
    void restyle();
    void applyLook();
    void crossFadeFrom(const QPixmap& old);

    Olv* olv_;
    QVBoxLayout* layout_;
    QPointer<QWidget> screen_;
    int buildCount_ = 0;
    int restyleCount_ = 0;
};

// The window's store for any screen inside a root (main window: the one shared store;
// settings window: its own configuration-only store). Null outside a root.
MailStore* mailStoreProvider(const QWidget* widget);

// The engine of the window around `widget`, or null.
platform::Engine* engineOf(const QWidget* widget);

} // namespace wrenlow::app
