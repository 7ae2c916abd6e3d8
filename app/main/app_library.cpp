// Anchor of the app library target.
namespace wrenlow::app {
int libraryVersion() { return 1; }
} // namespace wrenlow::app
