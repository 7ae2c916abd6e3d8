// Anchor of the app's non-widget target.
namespace wrenlow::app {
int coreVersion() { return 1; }
} // namespace wrenlow::app
