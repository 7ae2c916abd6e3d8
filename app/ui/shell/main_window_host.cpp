/*
 * Builds the main window's first screen: a Shell wrapped in a back region whose fallback pops a
 * narrow-layout page, or else dismisses the store's current view. Menu commands from the native
 * side are routed to the shell. A single HostDuties object is kept as a direct child of the root,
 * so a host made after a rebuild reuses it and hands it that host's own shell. A file-scope
 * pointer records the newest host, and the back dispatcher's modal handler closes that host's
 * topmost sheet.
 */
#include "app/ui/shell/main_window_host.h"

#include "app/main/root_screens.h"
#include "app/main/wrenlow_app.h"
#include "app/state/mail_store.h"
#include "app/ui/back_navigation/app_back_region.h"
#include "app/ui/shell/host_duties.h"
#include "app/ui/shell/shell.h"
#include "app/ui/widgets/modal_layer.h"

#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// The host whose sheets the back navigation closes first (the newest one after a rebuild).
QPointer<MainWindowHost>& modalHost() {
    static QPointer<MainWindowHost> host;
    return host;
}

QCoro::Task<bool> hostFallback(QPointer<Shell> shell) {
    if (!shell) {
        co_return false;
    }
    if (shell->popPage()) {
        co_return true;
    }
    co_return shell->store().dismissCurrentView();
}

// The main window's first screen registers itself with the roots at load time.
const bool registered = [] {
    // Runs once, during static initialisation of this file, and stores a root factory that creates
    // a new MainWindowHost for the given root.
    RootScreens::setMain([](WrenlowApp& root) -> QWidget* { return new MainWindowHost(root); });
    return true;
}();

} // namespace

HostDuties* MainWindowHost::dutiesOf(WrenlowApp& root) {
    // Looks only at direct children of the root. When none is found, the new HostDuties is
    // parented to the root, so it outlives this host and the next host finds it.
    if (auto* existing = root.findChild<HostDuties*>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new HostDuties(*root.mailStore(), root.engine(), &root);
}

MainWindowHost::MainWindowHost(WrenlowApp& root, QWidget* parent)
    : QWidget(parent), shell_(new Shell(*root.mailStore(), root.olv())),
      region_(new AppBackRegion(
          shell_, [shell = QPointer<Shell>(shell_)] { return hostFallback(shell); },
          AppBackDispatcher::instance(), this)),
      duties_(dutiesOf(root)) {
    (void)registered;
    setObjectName(QStringLiteral("mainWindowHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(region_);
    // The native window's menu bar sends its commands as "menuAction" with their names.
    region_->setOtherMethods([shell = QPointer<Shell>(shell_)](const platform::MethodCall& call)
                                 -> std::optional<platform::MethodResult> {
        // Any method other than menuAction, or any call after the shell is gone, gets no result
        // from this handler.
        if (call.method != QLatin1String("menuAction") || !shell) {
            return std::nullopt;
        }
        if (call.arguments.typeId() != QMetaType::QString) {
            return platform::MethodResult::error(QStringLiteral("invalid_menu_action"),
                                                 QStringLiteral("Expected a command name"));
        }
        if (!shell->runMenuAction(call.arguments.toString())) {
            return platform::MethodResult::notImplemented();
        }
        return platform::MethodResult::success();
    });
    if (root.engine()) {
        region_->attachEngine(root.engine());
    }
    duties_->setShell(shell_);
    // Each new host overwrites this pointer, so back closes sheets in the newest host. The
    // destructor clears it only while it still points at this host.
    modalHost() = this;
    AppBackDispatcher::instance().setModalHandler(AppBackDispatcher::immediate([] {
        MainWindowHost* host = modalHost();
        return host && closeTopmostModal(host);
    }));
}

MainWindowHost::~MainWindowHost() {
    if (modalHost() == this) {
        modalHost().clear();
    }
}

} // namespace wrenlow::app
