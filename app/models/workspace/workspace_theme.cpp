/*
 * Holds the fixed table of built-in workspace themes, finds one by key, and builds the gradient a
 * theme paints. all() builds the table once, as a function-local static on its first call, so the
 * references that all() and byKey() return stay valid for the rest of the program. gradient()
 * turns its fixed alignment coordinates into points of the given rectangle through alignmentPoint.
 */
#include "app/models/workspace/workspace_theme.h"

namespace wrenlow::app {

namespace {

// Each colour is a 32-bit ARGB value, since QColor::fromRgba reads alpha from the top byte. The
// glyph is UTF-32 text and the name must be Latin-1.
WorkspaceTheme make(const char32_t* emoji, const char* name, quint32 start, quint32 middle,
                    quint32 end, quint32 accent, quint32 ink, bool dark) {
    return WorkspaceTheme{QString::fromLatin1(name), QString::fromUcs4(emoji),
                          QColor::fromRgba(start),   QColor::fromRgba(middle),
                          QColor::fromRgba(end),     QColor::fromRgba(accent),
                          QColor::fromRgba(ink),     dark};
}

// Alignment coordinate (-1 ... 1 per axis) to a point of the rectangle.
QPointF alignmentPoint(const QRectF& rect, qreal x, qreal y) {
    // Example: on a 200x100 rectangle at the origin, (-0.34, -0.94) gives x = 100 - 0.34*100 = 66
    // and y = 50 - 0.94*50 = 3.
    return QPointF(rect.center().x() + x * rect.width() / 2.0,
                   rect.center().y() + y * rect.height() / 2.0);
}

} // namespace

const QList<WorkspaceTheme>& WorkspaceTheme::all() {
    static const QList<WorkspaceTheme> themes{
        make(U"\U0001F7E3", "Aurora", 0xFFB8C6F8, 0xFFDCC7F5, 0xFFF6D4E3, 0xFF5B5BD6, 0xFF2A2550,
             false),
        make(U"\U0001F535", "Sky", 0xFFA8D8F0, 0xFFC7E6F7, 0xFFE8F4FB, 0xFF0B6BCB, 0xFF173A56,
             false),
        make(U"\U0001F7E2", "Mint", 0xFFB2E5CF, 0xFFD3F0E0, 0xFFEEF9F0, 0xFF0F7B5F, 0xFF1D4636,
             false),
        make(U"\U0001F7E0", "Peach", 0xFFF8C8A8, 0xFFFADCC3, 0xFFFDEEDE, 0xFFC2410C, 0xFF5C2E14,
             false),
        make(U"\U0001F338", "Rose", 0xFFF5B8C8, 0xFFF9D2DC, 0xFFFDECEF, 0xFFBE185D, 0xFF581C33,
             false),
        make(U"\U0001F49C", "Lavender", 0xFFC9B8F5, 0xFFDDD0F8, 0xFFF0EAFC, 0xFF6D28D9, 0xFF372163,
             false),
        make(U"\U0001F7E4", "Sand", 0xFFE8D5B0, 0xFFF0E2C8, 0xFFF9F2E2, 0xFF92600A, 0xFF4A3512,
             false),
        make(U"\u26AA\uFE0F", "Slate", 0xFFB6C2D1, 0xFFCDD6E0, 0xFFE6EBF1, 0xFF334E68, 0xFF1F2D3D,
             false),
        make(U"\u26AB\uFE0F", "Midnight", 0xFF1E2340, 0xFF2A2F55, 0xFF3B3566, 0xFF8B8BF5,
             0xFFE6E6FA, true),
        make(U"\U0001F311", "Graphite", 0xFF23272E, 0xFF2D323B, 0xFF3A4048, 0xFF9AA7B5, 0xFFE8ECF1,
             true),
    };
    return themes;
}

const WorkspaceTheme& WorkspaceTheme::byKey(const QString& key) {
    // Because both sides are lower-cased, "Mint", "MINT" and "mint" all select the same entry.
    const QString wanted = key.toLower();
    for (const WorkspaceTheme& theme : all()) {
        if (theme.key() == wanted) {
            return theme;
        }
    }
    // An unknown or empty key falls back to the first entry instead of failing, so a stored key
    // with no match still gives a usable theme.
    return all().first();
}

QLinearGradient WorkspaceTheme::gradient(const QRectF& rect) const {
    QLinearGradient g(alignmentPoint(rect, -0.34, -0.94), alignmentPoint(rect, 0.34, 0.94));
    // Both end points lie inside the rectangle, so padding is what paints the corners beyond them
    // in the start and end colours.
    g.setSpread(QGradient::PadSpread);
    g.setColorAt(0.0, gradientStart);
    g.setColorAt(0.55, gradientMiddle);
    g.setColorAt(1.0, gradientEnd);
    return g;
}

} // namespace wrenlow::app
