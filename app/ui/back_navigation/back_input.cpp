#include "app/ui/back_navigation/back_input.h"

#include "app/main/app_root.h"
#include "app/ui/back_navigation/app_back_region.h"
#include "platform/engine/engine.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>

namespace wrenlow::app {

namespace {

// One application-wide filter that finds the back input nearest to the event's receiver.
class BackInputRouter : public QObject {
public:
    static BackInputRouter& instance() {
        static auto* router = [] {
            auto* r = new BackInputRouter;
            qApp->installEventFilter(r);
            return r;
        }();
        return *router;
    }

    void add(BackInput* input) { inputs_.insert(input); }
    void remove(BackInput* input) { inputs_.remove(input); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!BackInput::isBackEvent(event) || !watched->isWidgetType()) {
            return false;
        }
        auto* receiver = static_cast<QWidget*>(watched);
        if (event->type() != QEvent::KeyPress && hostDeliversMouseBack(receiver)) {
            return false; // the native window turns it into its "back" call
        }
        if (BackInput* input = nearest(receiver)) {
            input->trigger();
            event->accept();
            return true;
        }
        return false;
    }

private:
    // A window with a native host around it: the host catches the mouse's back button itself
    // and sends "back" over the window channel, once.
    // The window's root itself (and anything else around the region) counts too: the host's
    // filter sees every widget of its window.
    static bool hostDeliversMouseBack(const QWidget* receiver) {
        for (const QWidget* w = receiver; w; w = w->parentWidget()) {
            if (const auto* region = qobject_cast<const AppBackRegion*>(w)) {
                const platform::Engine* engine = region->engine();
                return engine && engine->windowController();
            }
        }
        const platform::Engine* engine = engineOf(receiver);
        return engine && engine->windowController();
    }

    BackInput* nearest(QWidget* receiver) const {
        for (QWidget* w = receiver; w; w = w->parentWidget()) {
            for (BackInput* input : inputs_) {
                if (input->target() == w) {
                    return input;
                }
            }
        }
        // Nothing on the way up: the outermost input of the same window.
        QWidget* window = receiver->window();
        BackInput* outer = nullptr;
        int outerDepth = 0;
        for (BackInput* input : inputs_) {
            QWidget* target = input->target();
            if (!target || target->window() != window || !target->isVisible()) {
                continue;
            }
            int depth = 0;
            for (QWidget* w = target; w; w = w->parentWidget()) {
                ++depth;
            }
            if (!outer || depth < outerDepth) {
                outer = input;
                outerDepth = depth;
            }
        }
        return outer;
    }

    QSet<BackInput*> inputs_;
};

} // namespace

BackInput::BackInput(QWidget* target, std::function<void()> onBack)
    : QObject(target), target_(target), onBack_(std::move(onBack)) {
    BackInputRouter::instance().add(this);
}

BackInput::~BackInput() {
    BackInputRouter::instance().remove(this);
}

void BackInput::trigger() const {
    if (onBack_) {
        onBack_();
    }
}

bool BackInput::isBackEvent(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Back;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        return (mouse->buttons() | mouse->button()) & Qt::BackButton;
    }
    default:
        return false;
    }
}

} // namespace wrenlow::app
