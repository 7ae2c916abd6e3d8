#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QRectF>
#include <QString>

namespace wrenlow::app {

// A workspace's colour theme: the window's background gradient, its accent and strong ink,
// and whether every neutral colour switches to its dark form.
struct WorkspaceTheme {
    QString name;          // display name; also the key byKey matches
    QString emoji;         // glyph in the theme picker
    QColor gradientStart;  // also the colour the native window paints behind the content
    QColor gradientMiddle; // also the tint of popup surfaces
    QColor gradientEnd;
    QColor accent;
    QColor ink; // strong text on the theme's own surfaces
    bool dark = false;

    // The lower-cased name.
    QString key() const { return name.toLower(); }

    // The ten built-in themes; the first (Aurora) is the default.
    static const QList<WorkspaceTheme>& all();

    // The first built-in theme whose lower-cased name equals `key` lower-cased, else Aurora.
    static const WorkspaceTheme& byKey(const QString& key);

    // The background gradient painted over `rect`: from alignment (-0.34, -0.94) to
    // (0.34, 0.94) of the rectangle (-1 ... 1 on each axis, y downwards), through start,
    // middle and end at 0, 0.55 and 1, padded beyond its ends.
    QLinearGradient gradient(const QRectF& rect) const;

    friend bool operator==(const WorkspaceTheme&, const WorkspaceTheme&) = default;
};

} // namespace wrenlow::app
