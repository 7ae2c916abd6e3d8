/*
 * Emits changed only for a real change made before dispose.
 */
#include "app/state/observable_flag.h"

namespace wrenlow::app {

void ObservableFlag::setValue(bool value) {
    if (disposed_ || value == value_) {
        return;
    }
    value_ = value;
    Q_EMIT changed(value_);
}

} // namespace wrenlow::app
