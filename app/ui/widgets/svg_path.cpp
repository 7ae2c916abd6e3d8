/*
 * Parses SVG path data into a QPainterPath. Reader is a cursor over the string that skips
 * whitespace and commas and hands out command letters, numbers and arc flags. pathFromSvgData
 * loops over it, keeping the current point, the subpath start, the last control point and the
 * previous command, so relative, implicitly repeated and smooth commands resolve. Arcs go through
 * arcTo, which turns SVG's endpoint form into a centre form and emits cubic segments. Parsing
 * stops at the first malformed token and returns the path built so far.
 */
#include "app/ui/widgets/svg_path.h"

#include <QtMath>
#include <cmath>
#include <optional>

namespace wrenlow::app {

namespace {

class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    void skipSeparators() {
        while (pos_ < text_.size() && (text_[pos_].isSpace() || text_[pos_] == QLatin1Char(','))) {
            ++pos_;
        }
    }
    bool atEnd() {
        skipSeparators();
        return pos_ >= text_.size();
    }
    std::optional<QChar> command() {
        skipSeparators();
        // Any letter counts as a command here; pathFromSvgData rejects unknown ones.
        if (pos_ < text_.size() && text_[pos_].isLetter()) {
            return text_[pos_++];
        }
        return std::nullopt;
    }
    bool nextIsNumber() {
        skipSeparators();
        if (pos_ >= text_.size()) {
            return false;
        }
        const QChar c = text_[pos_];
        // Only a peek: a lone "-" or "." passes here, yet number() may still fail on it.
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') ||
               c == QLatin1Char('.');
    }
    std::optional<qreal> number() {
        skipSeparators();
        const qsizetype start = pos_;
        if (pos_ < text_.size() &&
            (text_[pos_] == QLatin1Char('-') || text_[pos_] == QLatin1Char('+'))) {
            ++pos_;
        }
        bool digits = false;
        // A second dot ends the number, so "0.5.5" reads as 0.5 followed by .5.
        bool dot = false;
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (c.isDigit()) {
                digits = true;
            } else if (c == QLatin1Char('.') && !dot) {
                dot = true;
            } else {
                break;
            }
            ++pos_;
        }
        if (digits && pos_ < text_.size() &&
            (text_[pos_] == QLatin1Char('e') || text_[pos_] == QLatin1Char('E'))) {
            ++pos_;
            if (pos_ < text_.size() &&
                (text_[pos_] == QLatin1Char('-') || text_[pos_] == QLatin1Char('+'))) {
                ++pos_;
            }
            while (pos_ < text_.size() && text_[pos_].isDigit()) {
                ++pos_;
            }
        }
        // Without digits the cursor is restored, so a stray sign or dot stays unread.
        if (!digits) {
            pos_ = start;
            return std::nullopt;
        }
        bool ok = false;
        const qreal value = text_.mid(start, pos_ - start).toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
        return value;
    }
    // Arc flags may be written without separators ("a1 1 0 01 2 2").
    std::optional<bool> flag() {
        skipSeparators();
        if (pos_ < text_.size() &&
            (text_[pos_] == QLatin1Char('0') || text_[pos_] == QLatin1Char('1'))) {
            // Reads exactly one character, which is why "01" yields two flags.
            return text_[pos_++] == QLatin1Char('1');
        }
        return std::nullopt;
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// Signed angle from u to v: the acos of the normalised dot product, negated when the cross product
// is negative; the clamp keeps rounding inside acos's domain.
qreal angleBetween(qreal ux, qreal uy, qreal vx, qreal vy) {
    const qreal dot = ux * vx + uy * vy;
    const qreal len = std::hypot(ux, uy) * std::hypot(vx, vy);
    qreal angle = std::acos(std::clamp(dot / len, -1.0, 1.0));
    if (ux * vy - uy * vx < 0) {
        angle = -angle;
    }
    return angle;
}

// SVG's endpoint arc (SVG 1.1 appendix F.6) as cubic segments of at most 90 degrees.
void arcTo(QPainterPath& path, QPointF from, qreal rx, qreal ry, qreal rotationDeg, bool large,
           bool sweep, QPointF to) {
    // Identical endpoints draw nothing, and a zero radius becomes a straight line.
    if (from == to) {
        return;
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const qreal phi = qDegreesToRadians(rotationDeg);
    const qreal cosPhi = std::cos(phi);
    const qreal sinPhi = std::sin(phi);
    const qreal dx = (from.x() - to.x()) / 2;
    const qreal dy = (from.y() - to.y()) / 2;
    // (x1p, y1p) is the start point in a frame centred between the endpoints and rotated by −phi.
    const qreal x1p = cosPhi * dx + sinPhi * dy;
    const qreal y1p = -sinPhi * dx + cosPhi * dy;
    const qreal lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Radii too small to span the endpoints are scaled by √lambda so the ellipse just fits; rx =
    // ry = 1 for points 4 apart gives lambda 4 and radii 2.
    if (lambda > 1) {
        const qreal s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    const qreal num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const qreal den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    qreal coef = den == 0 ? 0 : std::sqrt(std::max<qreal>(0, num / den));
    // The sign picks which of the two possible centres is used, following the large-arc and sweep
    // flags.
    if (large == sweep) {
        coef = -coef;
    }
    const qreal cxp = coef * rx * y1p / ry;
    const qreal cyp = -coef * ry * x1p / rx;
    const qreal cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2;
    const qreal cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2;
    const qreal theta1 = angleBetween(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    qreal delta =
        angleBetween((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // Forces delta into the sweep direction by adding or removing a full turn.
    if (!sweep && delta > 0) {
        delta -= 2 * M_PI;
    } else if (sweep && delta < 0) {
        delta += 2 * M_PI;
    }
    // Splits the arc into steps of at most a quarter turn, and the epsilon keeps exactly 90° as
    // one segment; delta 3π/2 gives 3 segments.
    const int segments = std::max(1, int(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9)));
    const qreal step = delta / segments;
    // Tangent scale for a cubic fitted to each ellipse piece; a 90° step gives k ≈ 0.5523.
    const qreal k = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](qreal t) {
        return QPointF(cx + rx * std::cos(t) * cosPhi - ry * std::sin(t) * sinPhi,
                       cy + rx * std::cos(t) * sinPhi + ry * std::sin(t) * cosPhi);
    };
    const auto derivative = [&](qreal t) {
        return QPointF(-rx * std::sin(t) * cosPhi - ry * std::cos(t) * sinPhi,
                       -rx * std::sin(t) * sinPhi + ry * std::cos(t) * cosPhi);
    };
    qreal t = theta1;
    for (int i = 0; i < segments; ++i) {
        const qreal t2 = t + step;
        const QPointF p1 = point(t);
        const QPointF p2 = point(t2);
        const QPointF c1 = p1 + derivative(t) * k;
        const QPointF c2 = p2 - derivative(t2) * k;
        // The last segment ends exactly at to, so rounding does not shift the current point.
        path.cubicTo(c1, c2, i + 1 == segments ? to : p2);
        t = t2;
    }
}

} // namespace

QPainterPath pathFromSvgData(QStringView data) {
    QPainterPath path;
    Reader reader(data);
    QPointF current;
    QPointF start;
    QPointF lastControl;
    QChar lastCommand;
    QChar command;
    while (!reader.atEnd()) {
        if (auto c = reader.command()) {
            command = *c;
        } else if (command.isNull() || !reader.nextIsNumber()) {
            break;
        }
        const bool relative = command.isLower();
        // Every coordinate of a relative segment is offset from the current point as it was before
        // that segment.
        const QPointF base = relative ? current : QPointF();
        const QChar op = command.toUpper();
        const auto xy = [&]() -> std::optional<QPointF> {
            const auto x = reader.number();
            if (!x) {
                return std::nullopt;
            }
            const auto y = reader.number();
            if (!y) {
                return std::nullopt;
            }
            return QPointF(*x, *y) + base;
        };
        bool ok = true;
        if (op == QLatin1Char('Z')) {
            path.closeSubpath();
            current = start;
            lastCommand = op;
            command = QChar(); // a number after Z is malformed
            continue;
        }
        if (op == QLatin1Char('M')) {
            auto p = xy();
            ok = p.has_value();
            if (ok) {
                path.moveTo(*p);
                // Setting command to L or l makes any following coordinate pairs implicit lines.
                current = start = *p;
                // Further pairs after a move are lines.
                command = relative ? QLatin1Char('l') : QLatin1Char('L');
            }
        } else if (op == QLatin1Char('L')) {
            auto p = xy();
            ok = p.has_value();
            if (ok) {
                path.lineTo(*p);
                current = *p;
            }
        } else if (op == QLatin1Char('H')) {
            auto x = reader.number();
            ok = x.has_value();
            if (ok) {
                // A relative H adds to the current x; an absolute H replaces it.
                current.setX(*x + (relative ? current.x() : 0));
                path.lineTo(current);
            }
        } else if (op == QLatin1Char('V')) {
            auto y = reader.number();
            ok = y.has_value();
            if (ok) {
                current.setY(*y + (relative ? current.y() : 0));
                path.lineTo(current);
            }
        } else if (op == QLatin1Char('C')) {
            auto c1 = xy();
            // Each later operand is read only if the earlier one parsed, so the first failure
            // makes ok false.
            auto c2 = c1 ? xy() : std::nullopt;
            auto p = c2 ? xy() : std::nullopt;
            ok = p.has_value();
            if (ok) {
                path.cubicTo(*c1, *c2, *p);
                lastControl = *c2;
                current = *p;
            }
        } else if (op == QLatin1Char('S')) {
            auto c2 = xy();
            auto p = c2 ? xy() : std::nullopt;
            ok = p.has_value();
            if (ok) {
                const bool smooth =
                    lastCommand == QLatin1Char('C') || lastCommand == QLatin1Char('S');
                // A smooth curve reflects the previous control point through the current point;
                // after any other command, the first control point is the current point.
                const QPointF c1 = smooth ? 2 * current - lastControl : current;
                path.cubicTo(c1, *c2, *p);
                lastControl = *c2;
                current = *p;
            }
        } else if (op == QLatin1Char('Q')) {
            auto c = xy();
            auto p = c ? xy() : std::nullopt;
            ok = p.has_value();
            if (ok) {
                path.quadTo(*c, *p);
                lastControl = *c;
                current = *p;
            }
        } else if (op == QLatin1Char('T')) {
            auto p = xy();
            ok = p.has_value();
            if (ok) {
                const bool smooth =
                    lastCommand == QLatin1Char('Q') || lastCommand == QLatin1Char('T');
                const QPointF c = smooth ? 2 * current - lastControl : current;
                path.quadTo(c, *p);
                // T stores its computed control point so a following T can reflect it.
                lastControl = c;
                current = *p;
            }
        } else if (op == QLatin1Char('A')) {
            auto rx = reader.number();
            auto ry = rx ? reader.number() : std::nullopt;
            auto rotation = ry ? reader.number() : std::nullopt;
            auto large = rotation ? reader.flag() : std::nullopt;
            auto sweep = large ? reader.flag() : std::nullopt;
            auto p = sweep ? xy() : std::nullopt;
            ok = p.has_value();
            if (ok) {
                arcTo(path, current, *rx, *ry, *rotation, *large, *sweep, *p);
                current = *p;
            }
        } else {
            // An unknown command letter ends parsing.
            ok = false;
        }
        if (!ok) {
            break;
        }
        // Recorded after each successful segment so that S and T can tell whether they follow a
        // curve of their own kind.
        lastCommand = op;
    }
    return path;
}

} // namespace wrenlow::app
