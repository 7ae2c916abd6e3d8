#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <optional>

namespace wrenlow::app {

class MailStore;
class Olv;
class WorkspaceMenuPanel;

// The button at the bottom of the sidebar: the current workspace's icon (its emoji, or ✉️), its
// name and a chevron that turns upside down while the workspace menu is open. A click toggles
// the menu; a right click opens it and, for a real workspace, that workspace's context menu.
class WorkspacePicker : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int height = 44;

    WorkspacePicker(MailStore& store, const Olv& olv, QWidget* parent = nullptr);

    // Reads the current workspace again.
    void refresh();
    bool menuOpen() const;
    WorkspaceMenuPanel* panel() const;
    void openMenu();
    void closeMenu();
    void toggleMenu();

    // The glyph shown for a workspace emoji (✉️ when empty).
    static QString glyphFor(const std::optional<QString>& emoji);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MailStore& store_;
    const Olv& olv_;
    QPointer<WorkspaceMenuPanel> panel_;
    bool hovered_ = false;
};

} // namespace wrenlow::app
