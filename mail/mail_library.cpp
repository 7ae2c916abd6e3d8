// Anchor of the mail-protocol library target.
namespace wrenlow::mail {
int libraryVersion() { return 1; }
} // namespace wrenlow::mail
