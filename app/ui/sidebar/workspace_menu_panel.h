#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace wrenlow::app {

class MailStore;
class Olv;

// The workspace menu: a floating panel above the workspace picker, as wide as it, listing "All
// Workspaces" ("Every account"), every workspace with its number of accounts and a check mark on
// the current one, then "Create New". It closes on a click outside it.
class WorkspaceMenuPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int entryHeight = 46;
    static constexpr int padding = 6;
    static constexpr int shadowMargin = 14; // room for the popup shadow around the surface

    // `anchor` is the picker; the panel sits in its window, just above it.
    WorkspaceMenuPanel(MailStore& store, const Olv& olv, QWidget* anchor,
                       std::function<void()> onClosed);
    ~WorkspaceMenuPanel() override;

    // "No accounts", "1 account", "n accounts".
    static QString accountCountText(int count);

    void dismiss();
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);
    void createNew();

    MailStore& store_;
    const Olv& olv_;
    QPointer<QWidget> anchor_;
    std::function<void()> onClosed_;
    int contentHeight_ = 0;
};

} // namespace wrenlow::app
