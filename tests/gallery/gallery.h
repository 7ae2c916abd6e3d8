#pragma once

// The screenshot gallery: every screen contributes its states as scenes, each shot at several
// window widths in a light and a dark workspace theme, and written as
// <screen>-<state>-<width>-<light|dark>.png (tools/screenshots DIR).
//
// A screen folder adds one file here (e.g. tests/gallery/thread_list_scenes.cpp) with static
// registrations:
//
//   static const wrenlow::gallery::SceneRegistration empty{{
//       "thread_list", "empty", [](wrenlow::gallery::SceneContext& ctx) {
//           ctx.setContent(new ThreadList(ctx.store(), ctx.olv()));
//       }}};
//
// The build function runs once per shot on a fresh window; the picture is taken once it
// returns and the window has settled. Animations are switched off, fonts are DejaVu Sans.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace wrenlow::app {
class MailStore;
class Olv;
class WrenlowApp;
} // namespace wrenlow::app

namespace wrenlow::gallery {

class SceneContext {
public:
    virtual ~SceneContext() = default;

    // The window: the main window's root over the window's store (the demo account, no mail
    // server), already the shot's size and in its theme. Its screen is whatever the main
    // window registers (the shell), or a placeholder.
    virtual app::WrenlowApp& app() = 0;
    virtual app::Olv& olv() = 0;
    virtual app::MailStore& store() = 0;
    int width() const { return width_; }
    int height() const { return height_; }
    bool dark() const { return dark_; }

    // Covers the window's screen with `content` (scenes of one control or one panel). It
    // follows the window's size.
    virtual void setContent(QWidget* content) = 0;
    // A stand-in for the app behind a floating control: the theme's gradient, a sidebar
    // column (in windows at least 720 wide) and a content panel with a few message rows, in the
    // window's look. Without `rows` the panel is empty for the scene's own widgets.
    virtual QWidget* backdrop(bool rows = true) = 0;

    // Spins the event loop until `condition` holds; false after `timeoutMs`.
    virtual bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) = 0;
    // Waits until the store has started and stays quiet for a moment.
    virtual bool settle(int timeoutMs = 15000) = 0;
    // Keeps a started task (a modal's result) alive until the shot is taken.
    virtual void keep(QCoro::Task<> task) = 0;
    template <typename T> void keep(QCoro::Task<T> task) { keep(discard(std::move(task))); }

protected:
    int width_ = 0;
    int height_ = 0;
    bool dark_ = false;

private:
    template <typename T> static QCoro::Task<> discard(QCoro::Task<T> task) {
        co_await std::move(task);
    }
};

struct Scene {
    QString screen; // the screen folder: "widgets", "thread_list", ...
    QString state;  // "confirmation", "empty", ...
    std::function<void(SceneContext&)> build;
    QList<int> widths{1280, 900, 600};
    int height = 800;
};

class SceneRegistration {
public:
    explicit SceneRegistration(Scene scene);
};

// Every registered scene, in registration order per file.
const QList<Scene>& scenes();

} // namespace wrenlow::gallery
