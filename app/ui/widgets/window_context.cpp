#include "app/ui/widgets/window_context.h"

#include "app/main/app_root.h"
#include "app/theme/olv.h"

namespace wrenlow::app {

namespace {

bool& motionFlag() {
    static bool enabled = true;
    return enabled;
}

} // namespace

QWidget* overlayHost(const QWidget* context) {
    if (!context) {
        return nullptr;
    }
    if (AppRoot* root = AppRoot::of(context)) {
        return root;
    }
    return context->window();
}

QPoint windowToHost(const QWidget* context, QPoint windowPos) {
    QWidget* host = overlayHost(context);
    if (!host || host->isWindow()) {
        return windowPos;
    }
    return host->mapFrom(host->window(), windowPos);
}

Olv& olvOf(const QWidget* widget) {
    if (AppRoot* root = AppRoot::of(widget)) {
        return root->olv();
    }
    // Never destroyed: widgets outside any root may paint until the very end.
    static Olv* fallback = new Olv;
    return *fallback;
}

QFont fontOfSize(qreal pixels, QFont::Weight weight) {
    QFont font;
    // Points at the 96 dpi the logical pixel is defined by.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

int motionMs(int milliseconds) {
    return motionFlag() ? milliseconds : 0;
}

void setMotionEnabled(bool enabled) {
    motionFlag() = enabled;
}

bool motionEnabled() {
    return motionFlag();
}

} // namespace wrenlow::app
