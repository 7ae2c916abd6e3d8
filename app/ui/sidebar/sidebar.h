#pragma once

#include "app/ui/sidebar/sidebar_rows.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace wrenlow::app {

class ChromeIconButton;
class MailStore;
class Olv;
class SidebarRow;
class StoreUpdates;
class WorkspacePicker;

// The column beside the mail: the Settings button, the unified views, each account of the
// current workspace with the selected account's folders, cards for accounts that cannot
// connect, and the workspace picker. Rows are kept by key and changed in place when the store
// changes (once per frame, and not at all while the sidebar is hidden).
class Sidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 264;
    static constexpr int headerHeight = 40;

    Sidebar(MailStore& store, Olv& olv, QWidget* parent = nullptr);

    // Run after any row selected a view (the narrow layout closes its drawer).
    void setAfterSelection(std::function<void()> action) { afterSelection_ = std::move(action); }
    // Replaces opening the settings by the Settings button.
    void setSettingsAction(std::function<void()> action) { settingsAction_ = std::move(action); }

    // Applies the store's state now.
    void refresh();
    // How many times rows were rebuilt from the store (tests, benchmarks).
    int refreshCount() const { return refreshCount_; }

    // The row widget of a key (see SidebarRowSpec), or null.
    QWidget* rowWidget(const QString& key) const { return rows_.value(key); }
    QList<QWidget*> rowWidgets() const;
    ChromeIconButton* settingsButton() const { return settings_; }
    WorkspacePicker* workspacePicker() const { return picker_; }

    // The position among the scoped accounts where an account dragged to `globalY` lands.
    int dropIndexFor(const QString& draggedAccountId, int globalY) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduled();
    QWidget* makeRow(const SidebarRowSpec& spec);
    void activate(SidebarRow* row);
    void rowMenu(SidebarRow* row, QPoint globalPos);
    void dragMoved(SidebarRow* row, QPoint globalPos);
    void dragFinished(SidebarRow* row, QPoint globalPos);
    QPoint inWindow(QPoint globalPos) const;

    MailStore& store_;
    Olv& olv_;
    ChromeIconButton* settings_;
    QScrollArea* scroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    QWidget* dropIndicator_;
    WorkspacePicker* picker_;
    StoreUpdates* updates_;
    QHash<QString, QWidget*> rows_;
    bool composeQueueAsked_ = false;
    QPointer<QWidget> composeQueue_;
    bool dirty_ = true;
    int refreshCount_ = 0;
    std::function<void()> afterSelection_;
    std::function<void()> settingsAction_;
};

} // namespace wrenlow::app
