#pragma once

#include "app/models/workspace/workspace_theme.h"

#include <QAbstractButton>
#include <QColor>
#include <optional>

namespace wrenlow::app {

class Olv;

// A round swatch of one theme's gradient, with a check mark and an accent ring when chosen.
class ThemeSwatch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int size = 32;

    ThemeSwatch(const Olv& olv, WorkspaceTheme theme, QWidget* parent = nullptr);
    const WorkspaceTheme& theme() const { return theme_; }
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }
    QSize sizeHint() const override { return {size + 6, size + 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Olv& olv_;
    WorkspaceTheme theme_;
    bool chosen_ = false;
};

// An account in the editor's member list: avatar, name, the address below it when there is a
// name, and a check mark while it is a member. A click toggles it.
class MemberToggle : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int rowHeight = 48;

    MemberToggle(const Olv& olv, QString accountId, QString name, QString address,
                 std::optional<QColor> color, std::optional<QString> artworkUrl,
                 QWidget* parent = nullptr);
    const QString& accountId() const { return accountId_; }
    void setMember(bool member);
    bool member() const { return member_; }
    QSize sizeHint() const override { return {300, rowHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const Olv& olv_;
    QString accountId_;
    QString name_;
    QString address_;
    std::optional<QColor> color_;
    std::optional<QString> artworkUrl_;
    bool member_ = false;
    bool hovered_ = false;
};

} // namespace wrenlow::app
