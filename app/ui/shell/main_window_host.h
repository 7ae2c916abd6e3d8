#pragma once

#include "app/ui/shell/host_duties.h"

#include <QPointer>
#include <QWidget>

namespace wrenlow::app {

class AppBackRegion;
class HostDuties;
class Shell;
class WrenlowApp;

// The main window's first screen: the shell inside the window's back region, whose fallback
// pops a page of the narrow layout or closes the current view. It hands its shell to the
// root's HostDuties (made with the first host and kept across rebuilds).
class MainWindowHost : public QWidget {
    Q_OBJECT

public:
    explicit MainWindowHost(WrenlowApp& root, QWidget* parent = nullptr);
    ~MainWindowHost() override;

    Shell* shell() const { return shell_; }
    AppBackRegion* backRegion() const { return region_; }
    HostDuties* duties() const { return duties_; }

    // The root's duties, made on first use.
    static HostDuties* dutiesOf(WrenlowApp& root);

private:
    Shell* shell_;
    AppBackRegion* region_;
    QPointer<HostDuties> duties_;
};

} // namespace wrenlow::app
