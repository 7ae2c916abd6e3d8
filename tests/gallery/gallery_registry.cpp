/*
 * Registrations append scenes to a function-local static list, which is created on first use.
 */
#include "gallery.h"

namespace wrenlow::gallery {

namespace {

QList<Scene>& registry() {
    static QList<Scene> all;
    return all;
}

} // namespace

SceneRegistration::SceneRegistration(Scene scene) {
    registry().append(std::move(scene));
}

const QList<Scene>& scenes() {
    return registry();
}

} // namespace wrenlow::gallery
