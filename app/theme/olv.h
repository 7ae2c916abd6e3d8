#pragma once

#include "app/models/workspace/workspace_theme.h"
#include "app/theme/shadow.h"
#include "app/theme/toolkit_theme.h"

#include <QColor>
#include <QLinearGradient>
#include <QObject>
#include <QRectF>
#include <QString>
#include <optional>

namespace wrenlow::app {

// The design tokens of one window: the current workspace theme and the shell geometry, and
// every colour, shadow and gradient the screens derive from them. Each window (engine) owns
// its own instance. Every change of theme or geometry bumps `revision`, which the window's
// root watches to rebuild in the new look.
class Olv : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static constexpr qreal minRowHeight = 30;
    static constexpr qreal maxRowHeight = 42;
    static constexpr qreal defaultRowHeight = 34;

    explicit Olv(QObject* parent = nullptr);

    // --- state
    const WorkspaceTheme& t() const { return theme_; }
    int revision() const { return revision_; }
    bool sidebarRight() const { return sidebarRight_; }
    qreal sidebarRowHeight() const { return sidebarRowHeight_; }

    void setTheme(const WorkspaceTheme& theme);
    // Applies the given values (row height clamped into 30 ... 42; a NaN height is ignored);
    // the revision grows even when nothing is given.
    void setShellGeometry(std::optional<bool> right, std::optional<qreal> rowHeight);

    // The toolkit look (palette and style sheet) of the current theme.
    ToolkitTheme theme() const;

    // --- colour tokens
    QColor text() const; // base text colour T
    QColor textSecondary() const;
    QColor textTertiary() const;
    QColor textRead() const;
    QColor separator() const;
    QColor hairline() const;
    QColor hover() const;
    QColor composerHairline() const;
    bool dark() const { return theme_.dark; }
    QColor accent() const { return theme_.accent; }
    QColor selection() const;
    QColor ink() const { return theme_.ink; }
    QColor inkSecondary() const;
    QColor inkTertiary() const;
    QColor surface() const;
    QColor surfaceOpaque() const;
    QColor popupSurface() const;
    QColor cardHi() const;
    QColor card() const;
    QColor controlSurface() const;
    QColor modalHairline() const;
    QColor modalSurface() const;
    QColor settingsSurface() const;
    QColor composerCanvas() const;
    QColor composerModalSurface() const;
    QColor tint() const;
    QColor tintStrong() const;
    QColor error() const;
    QColor tooltipSurface() const;
    QLinearGradient chromeGradient(const QRectF& rect) const { return theme_.gradient(rect); }

    // --- colour functions
    QColor workspaceFill(bool selected) const;
    static QColor workspaceIconBorder(const QColor& c);
    static QColor workspaceIconFill(const QColor& c);
    // One of nine colours, chosen by a stable hash of the text's UTF-16 code units.
    static QColor avatarColor(const QString& text);
    // One of six colours, chosen by the same hash (seeded 17) of the lower-cased text.
    static QColor subjectColor(const QString& text);

    // --- shadows
    ShadowList shadowCard() const;
    ShadowList shadowWorkspace() const;
    ShadowList shadowRow() const;
    ShadowList shadowModal() const;
    ShadowList shadowPopup() const;
    ShadowList shadowComposer() const;
    Shadow shadowWorkspaceGlyph() const; // a text shadow

Q_SIGNALS:
    void revisionChanged(int revision);

private:
    void bump();

    WorkspaceTheme theme_;
    int revision_ = 0;
    bool sidebarRight_ = false;
    qreal sidebarRowHeight_ = defaultRowHeight;
};

} // namespace wrenlow::app
