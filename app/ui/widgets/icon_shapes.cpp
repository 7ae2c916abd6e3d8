/*
 * Builds the geometry of each IconKind on a 24 × 24 grid. build chains Builder calls that add
 * lines to the stroke path or areas to the fill path. iconShape keeps the results in a
 * function-static hash keyed by the kind's integer value, so each kind is built on its first
 * request and returned by reference afterwards. Path pieces shared by several kinds are kept in
 * the constants above build.
 */
#include "app/ui/widgets/icon_shapes.h"

#include "app/ui/widgets/svg_path.h"

#include <QHash>
#include <QtMath>
#include <cmath>

namespace wrenlow::app {

namespace {

// Collects one IconShape. Each call appends to either the stroked or the filled path and returns
// the builder, so calls can be chained; take hands the finished shape over.
class Builder {
public:
    // SVG path data added here is stroked. The string goes through Latin-1 into pathFromSvgData,
    // so it must be plain ASCII path syntax.
    Builder& svg(const char* data) {
        shape_.stroke.addPath(pathFromSvgData(QString::fromLatin1(data)));
        return *this;
    }
    // The same as svg, but the path goes to the fill. The path should be closed, or the fill is
    // closed implicitly.
    Builder& fillSvg(const char* data) {
        shape_.fill.addPath(pathFromSvgData(QString::fromLatin1(data)));
        return *this;
    }
    // circle is an outline only, while dot below gives a solid disc of the same geometry.
    Builder& circle(qreal cx, qreal cy, qreal r) {
        shape_.stroke.addEllipse(QPointF(cx, cy), r, r);
        return *this;
    }
    Builder& dot(qreal cx, qreal cy, qreal r) {
        shape_.fill.addEllipse(QPointF(cx, cy), r, r);
        return *this;
    }
    // The corner radius r is used for both axes, in grid units.
    Builder& roundRect(qreal x, qreal y, qreal w, qreal h, qreal r) {
        shape_.stroke.addRoundedRect(QRectF(x, y, w, h), r, r);
        return *this;
    }
    Builder& gear(qreal cx, qreal cy) {
        // Eight rounded teeth on a ring; the stroke's round joins soften the corners.
        constexpr int teeth = 8;
        // Each tooth's two tip corners lie at radius 9.3 and its two root corners at 7.0, on the
        // same grid as the SVG icons.
        constexpr qreal outer = 9.3;
        constexpr qreal inner = 7.0;
        QPainterPath path;
        for (int k = 0; k < teeth; ++k) {
            // The teeth are 2π/8 ≈ 0.785 rad apart. Tooth k is centred on angle a, starting from
            // three o'clock and turning the way Qt's y axis points.
            const qreal a = k * 2 * M_PI / teeth;
            // The four points trace one tooth as a trapezoid: root at -0.36 rad, tip at -0.2 and
            // +0.2, root again at +0.36. The tip is therefore narrower than the base.
            const qreal span[] = {-0.36, -0.2, 0.2, 0.36};
            const qreal radius[] = {inner, outer, outer, inner};
            for (int i = 0; i < 4; ++i) {
                const QPointF p(cx + radius[i] * std::cos(a + span[i]),
                                cy + radius[i] * std::sin(a + span[i]));
                // Only the very first point starts the path; every later point, across all teeth,
                // continues one outline.
                if (k == 0 && i == 0) {
                    path.moveTo(p);
                } else {
                    path.lineTo(p);
                }
            }
            // Along the ring to the next tooth.
            const qreal from = a + 0.36;
            // The gap between teeth runs from a + 0.36 to a + 0.785 - 0.36 = a + 0.425. That is
            // about 0.065 rad along the inner radius.
            const qreal to = a + 2 * M_PI / teeth - 0.36;
            // Three intermediate points, at quarters of the gap, bend the root between teeth along
            // the circle. The next tooth's first point closes the final quarter.
            for (int s = 1; s <= 3; ++s) {
                const qreal t = from + (to - from) * s / 4;
                path.lineTo(cx + inner * std::cos(t), cy + inner * std::sin(t));
            }
        }
        // Closing the path joins the last gap back to the first tooth's starting root point.
        path.closeSubpath();
        shape_.stroke.addPath(path);
        // A separate circle of radius 3 forms the hub, stroked like the teeth.
        shape_.stroke.addEllipse(QPointF(cx, cy), 3, 3);
        return *this;
    }
    // The shape is moved out, so the builder is empty afterwards and is meant for one use.
    IconShape take() { return std::move(shape_); }

private:
    IconShape shape_;
};

// Pieces shared by several kinds: the flag pole and banner by flag, flagged and flagFilled; the
// document outline and fold by drafts, exportFile and importFile; the trash lid, handle and body
// by trash and trashRestore; the folder by folder and move; the envelope flap by mail and
// unsubscribe.
constexpr const char* kFlagPole = "M5.5 21V3.8";
// The banner has no closing Z, so it strokes as an open outline. flagFilled adds a closed copy to
// the fill.
constexpr const char* kFlagBanner =
    "M5.5 4.6c2.4-1.5 4.8-1.5 7.2 0s4.6 1.5 6.8 0v9.2c-2.2 1.5-4.5 1.5-6.8 0s-4.8-1.5-7.2 0";
constexpr const char* kFolder = "M3.5 7.2a2 2 0 0 1 2-2h3.6a1.6 1.6 0 0 1 1.3.6l1.1 1.5a1.6 1.6 0 "
                                "0 0 1.3.6h6.7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2Z";
constexpr const char* kDocument = "M13.8 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8.2Z";
constexpr const char* kDocumentFold = "M13.8 3v5.2H19";
constexpr const char* kTrashLid = "M4 6.5h16";
constexpr const char* kTrashHandle = "M9.5 6.5V4.8a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v1.7";
constexpr const char* kTrashBody = "M6 6.5l.85 12.6a2 2 0 0 0 2 1.9h6.3a2 2 0 0 0 2-1.9L18 6.5";
constexpr const char* kEnvelope =
    "M3 7a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z";
constexpr const char* kEnvelopeFlap = "M3.6 7.4 12 12.8l8.4-5.4";

// Maps a kind to its shape. Each case chains stroked pieces and filled dots; coordinates are in
// the 24-unit grid that paintIcon scales.
IconShape build(IconKind kind) {
    Builder b;
    switch (kind) {
    // none yields an empty shape. paintIcon returns before drawing it anyway.
    case IconKind::none:
        break;
    case IconKind::inbox:
        b.svg("M3 13h4.6l1.6 2.6h5.6l1.6-2.6H21")
            .svg("M6.3 5h11.4a1.5 1.5 0 0 1 1.4 1L21 13v4.5a2 2 0 0 1-2 2H5a2 2 0 0 "
                 "1-2-2V13l1.9-7A1.5 "
                 "1.5 0 0 1 6.3 5Z");
        break;
    case IconKind::sent:
        b.svg("M21 3 10.6 13.4")
            .svg("M21 3 14.6 20.6a.6.6 0 0 1-1.1 0l-2.9-7.2-7.2-2.9a.6.6 0 0 1 "
                 "0-1.1Z");
        break;
    case IconKind::drafts:
        // The document outline and fold from the shared constants, plus two text lines of their
        // own.
        b.svg(kDocument).svg(kDocumentFold).svg("M8.8 13h6.4").svg("M8.8 16.8h4");
        break;
    case IconKind::trash:
        // Three shared trash pieces and two strokes of its own inside the body. trashRestore
        // reuses the same three pieces.
        b.svg(kTrashLid).svg(kTrashHandle).svg(kTrashBody).svg("M10 10.8v6").svg("M14 10.8v6");
        break;
    case IconKind::junk:
        // A stroked outline and a stroke, with a filled dot of radius 1.1 below them. The error
        // icon uses the same dot position and size.
        b.svg("M8.4 3h7.2L21 8.4v7.2L15.6 21H8.4L3 15.6V8.4Z").svg("M12 7.8v5").dot(12, 16.2, 1.1);
        break;
    case IconKind::flagged:
    // flagged and flag fall through to one shape, so they always draw identically.
    case IconKind::flag:
        b.svg(kFlagPole).svg(kFlagBanner);
        break;
    case IconKind::flagFilled:
        // The stroke is drawn first and the closed fill over it, because paintIcon paints the fill
        // after the stroke.
        b.svg(kFlagPole)
            .svg(kFlagBanner)
            .fillSvg("M5.5 4.6c2.4-1.5 4.8-1.5 7.2 0s4.6 1.5 6.8 0v9.2c-2.2 1.5-4.5 1.5-6.8 "
                     "0s-4.8-1.5-7.2 0Z");
        break;
    case IconKind::allMail:
        b.svg("M6.5 3.5H19a2 2 0 0 1 2 2V15")
            .svg("M3 9a2 2 0 0 1 2-2h11a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z")
            .svg("M3.6 9.3l6.9 4.6 6.9-4.6");
        break;
    case IconKind::archive:
        // A stroked rounded rectangle with corner radius 1.5 joins two SVG pieces.
        b.roundRect(3, 3.8, 18, 4.7, 1.5)
            .svg("M5 8.5V18a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8.5")
            .svg("M10 12.5h4");
        break;
    case IconKind::folder:
        b.svg(kFolder);
        break;
    case IconKind::outbox:
        b.svg("M12 14V3.6")
            .svg("M8 7.5l4-4 4 4")
            .svg("M3.5 12.5v5a2 2 0 0 0 2 2h13a2 2 0 0 0 2-2v-5");
        break;
    case IconKind::compose:
        b.svg("M11.5 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-5.5")
            .svg("M17.6 3.4a2.05 2.05 0 0 1 2.9 2.9l-8.3 8.3-3.6.8.8-3.6Z");
        break;
    case IconKind::reply:
        b.svg("M9.5 17 4.5 12l5-5").svg("M20 19v-2.5a4.5 4.5 0 0 0-4.5-4.5H4.5");
        break;
    case IconKind::replyAll:
        b.svg("M7.5 17l-5-5 5-5")
            .svg("M12.5 17l-5-5 5-5")
            .svg("M21.5 19v-2.5a4.5 4.5 0 0 0-4.5-4.5H7.5");
        break;
    case IconKind::forward:
        b.svg("M14.5 17l5-5-5-5").svg("M4 19v-2.5A4.5 4.5 0 0 1 8.5 12h11");
        break;
    case IconKind::markRead:
        b.svg(
             "M3 10.1a2 2 0 0 1 .9-1.7l7-4.5a2 2 0 0 1 2.2 0l7 4.5a2 2 0 0 1 .9 1.7V18a2 2 0 0 1-2 "
             "2H5a2 2 0 0 1-2-2Z")
            .svg("M3.5 9.4 12 14.6l8.5-5.2");
        break;
    case IconKind::markUnread:
        b.svg("M13 6H5a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-6.5")
            .svg("M3.6 8.4 11 13.2l4.1-2.6")
            .dot(19, 5.5, 2.7);
        break;
    case IconKind::move:
        // Reuses kFolder and adds two strokes of its own.
        b.svg(kFolder).svg("M8.8 13h6.4").svg("M12.8 10.6 15.2 13l-2.4 2.4");
        break;
    case IconKind::snooze:
        // A stroked circle of radius 7.5 centred at (12, 13), which is off-centre vertically, with
        // three strokes added.
        b.circle(12, 13, 7.5)
            .svg("M12 9.5V13l2.5 1.6")
            .svg("M4.8 3.8 2.6 6")
            .svg("M19.2 3.8 21.4 6");
        break;
    case IconKind::block:
        // A radius-9 stroked circle with one stroke. checkCircle, error, info and clock start from
        // the same circle.
        b.circle(12, 12, 9).svg("M5.7 5.7l12.6 12.6");
        break;
    case IconKind::paperclip:
        b.svg("M20.2 11.6 12.3 19.5a5.1 5.1 0 0 1-7.2-7.2l8.4-8.4a3.4 3.4 0 0 1 4.8 4.8l-8.4 "
              "8.4a1.7 1.7 0 0 1-2.4-2.4l7.7-7.7");
        break;
    case IconKind::download:
        b.svg("M12 4v11").svg("M7.5 10.5 12 15l4.5-4.5").svg("M4.5 19.5h15");
        break;
    case IconKind::openExternal:
        b.svg("M14 4h6v6")
            .svg("M20 4l-8.5 8.5")
            .svg("M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 "
                 "0 1 2-2h4");
        break;
    case IconKind::copy:
        b.roundRect(9, 8.5, 11, 11.5, 2)
            .svg("M15.5 8.5V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v7.5a2 2 0 0 "
                 "0 2 2h3");
        break;
    case IconKind::link:
        b.svg("M10 13.6a4.5 4.5 0 0 0 6.6.4l2.8-2.8a4.5 4.5 0 0 0-6.4-6.4l-1.5 1.5")
            .svg("M14 10.4a4.5 4.5 0 0 0-6.6-.4l-2.8 2.8a4.5 4.5 0 0 0 6.4 6.4l1.5-1.5");
        break;
    case IconKind::calendar:
        b.roundRect(4, 5, 16, 16, 2).svg("M4 10h16").svg("M8.5 3v4").svg("M15.5 3v4");
        break;
    case IconKind::image:
        b.roundRect(3.5, 4.5, 17, 15, 2).circle(9, 9.6, 1.6).svg("M20.5 15.2l-4.3-4.3L6.2 19.5");
        break;
    case IconKind::unsubscribe:
        b.svg("M21 11.5V7a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h8")
            .svg(kEnvelopeFlap)
            .svg("M16 17.5h5.5");
        break;
    case IconKind::settings:
        // The only shape computed in code rather than taken from path data; it is centred on the
        // grid.
        b.gear(12, 12);
        break;
    case IconKind::search:
        b.circle(10.8, 10.8, 6.6).svg("M20 20l-4.4-4.4");
        break;
    case IconKind::plus:
        b.svg("M12 5v14").svg("M5 12h14");
        break;
    case IconKind::close:
        b.svg("M6.5 6.5l11 11").svg("M17.5 6.5l-11 11");
        break;
    case IconKind::back:
        b.svg("M19 12H5.5").svg("M11 6l-6 6 6 6");
        break;
    case IconKind::chevronDown:
        b.svg("M6.5 9.5 12 15l5.5-5.5");
        break;
    case IconKind::chevronUp:
        b.svg("M6.5 14.5 12 9l5.5 5.5");
        break;
    case IconKind::chevronLeft:
        b.svg("M14.5 6.5 9 12l5.5 5.5");
        break;
    case IconKind::chevronRight:
        b.svg("M9.5 6.5 15 12l-5.5 5.5");
        break;
    case IconKind::more:
        // Three filled dots of radius 1.9 on the centre line; this shape has no stroke at all.
        b.dot(5.5, 12, 1.9).dot(12, 12, 1.9).dot(18.5, 12, 1.9);
        break;
    case IconKind::sidebar:
        b.roundRect(3.5, 4.5, 17, 15, 2.5).svg("M9.5 4.5v15");
        break;
    case IconKind::refresh:
        b.svg("M20 12a8 8 0 1 1-8-8c2.2 0 4.3.9 5.8 2.4L20 8.6").svg("M20 3.6v5h-5");
        break;
    case IconKind::sync:
        b.svg("M4 11a8 8 0 0 1 14.3-4.4L20 8.6")
            .svg("M20 3.6v5h-5")
            .svg("M20 13a8 8 0 0 1-14.3 4.4L4 15.4")
            .svg("M4 20.4v-5h5");
        break;
    case IconKind::filterUnread:
        // Three strokes and a filled dot of radius 2.6.
        b.svg("M4 7h9").svg("M6.5 12h11").svg("M9.5 17h5").dot(18.5, 6.5, 2.6);
        break;
    case IconKind::check:
        b.svg("M5 12.5l4.5 4.5L19 7.5");
        break;
    case IconKind::checkCircle:
        b.circle(12, 12, 9).svg("M8 12.3l2.8 2.8 5.2-5.4");
        break;
    case IconKind::circle:
        // A lone outline circle of radius 8.5, slightly smaller than the radius-9 circles of the
        // other round icons.
        b.circle(12, 12, 8.5);
        break;
    case IconKind::error:
        b.circle(12, 12, 9).svg("M12 7.6v5.2").dot(12, 16.2, 1.1);
        break;
    case IconKind::info:
        b.circle(12, 12, 9).svg("M12 11v5.4").dot(12, 7.8, 1.1);
        break;
    case IconKind::warning:
        b.svg("M10.3 4.3a2 2 0 0 1 3.4 0l7.5 13.1a2 2 0 0 1-1.7 3H4.5a2 2 0 0 1-1.7-3Z")
            .svg("M12 9.5v4.2")
            .dot(12, 16.9, 1.05);
        break;
    case IconKind::chatBubble:
        b.svg(
            "M5.5 4h13A2.5 2.5 0 0 1 21 6.5v8a2.5 2.5 0 0 1-2.5 2.5H10.5L6 20.5V17h-.5A2.5 2.5 0 0 "
            "1 3 14.5v-8A2.5 2.5 0 0 1 5.5 4Z");
        break;
    case IconKind::mail:
        b.svg(kEnvelope).svg(kEnvelopeFlap);
        break;
    case IconKind::person:
        b.circle(12, 8, 3.8).svg("M4.5 20.5a7.5 7.5 0 0 1 15 0");
        break;
    case IconKind::people:
        b.circle(9, 8, 3.4)
            .svg("M2.5 20a6.5 6.5 0 0 1 13 0")
            .svg("M15.5 4.8a3.4 3.4 0 0 1 0 6.4")
            .svg("M18.2 14.2A6.5 6.5 0 0 1 21.5 20");
        break;
    case IconKind::workspace:
        // Four rounded squares, 6.5 units wide, with a gap of 3 units between them.
        b.roundRect(4, 4, 6.5, 6.5, 1.6)
            .roundRect(13.5, 4, 6.5, 6.5, 1.6)
            .roundRect(4, 13.5, 6.5, 6.5, 1.6)
            .roundRect(13.5, 13.5, 6.5, 6.5, 1.6);
        break;
    case IconKind::palette:
        b.svg("M12 3a9 9 0 0 0 0 18c1 0 1.7-.8 1.7-1.7 0-.5-.2-.9-.5-1.2-.3-.3-.5-.7-.5-1.2 "
              "0-.9.8-1.7 1.7-1.7h2.1A4.5 4.5 0 0 0 21 11.2C21 6.6 17 3 12 3Z")
            .dot(7.6, 11.6, 1.15)
            .dot(9.6, 7.6, 1.15)
            .dot(14.4, 7.6, 1.15)
            .dot(16.8, 11.2, 1.15);
        break;
    case IconKind::bell:
        b.svg("M6 9.5a6 6 0 0 1 12 0c0 5.5 2.4 7 2.4 7H3.6S6 15 6 9.5Z")
            .svg("M10.2 20a2 2 0 0 0 3.6 "
                 "0");
        break;
    case IconKind::key:
        // A stroked circle of radius 4.5 with three strokes.
        b.circle(8, 15.5, 4.5)
            .svg("M11.2 12.3 19.5 4")
            .svg("M16.3 7.2l2.6 2.6")
            .svg("M14.1 9.4l2 2");
        break;
    case IconKind::lock:
        // lock and unlock share the same rounded body and share one stroke; only the second path
        // differs between them.
        b.roundRect(4.5, 10.5, 15, 10.5, 2.2)
            .svg("M8 10.5V7.5a4 4 0 0 1 8 0v3")
            .svg("M12 14.5v2.5");
        break;
    case IconKind::unlock:
        b.roundRect(4.5, 10.5, 15, 10.5, 2.2)
            .svg("M8 10.5V7.5a4 4 0 0 1 7.8-1.3")
            .svg("M12 14.5v2.5");
        break;
    case IconKind::exportFile:
        // exportFile and importFile share the document pieces and differ only in their last two
        // strokes.
        b.svg(kDocument).svg(kDocumentFold).svg("M12 18v-6.2").svg("M9.4 14.3 12 11.7l2.6 2.6");
        break;
    case IconKind::importFile:
        b.svg(kDocument).svg(kDocumentFold).svg("M12 11.5v6.2").svg("M9.4 15.1 12 17.7l2.6-2.6");
        break;
    case IconKind::eye:
        b.svg("M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12Z")
            .circle(12, 12, 2.8);
        break;
    case IconKind::eyeOff:
        b.svg("M10.5 5.6A9.8 9.8 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a17 17 0 0 1-2.3 3.1")
            .svg("M6.6 6.7C4 8.4 2.5 12 2.5 12S6 18.5 12 18.5c2 0 3.8-.7 5.3-1.7")
            .svg("M9.9 9.9a3 3 0 0 0 4.2 4.2")
            .svg("M3.5 3.5l17 17");
        break;
    case IconKind::clock:
        b.circle(12, 12, 9).svg("M12 7v5l3.2 2");
        break;
    case IconKind::trashRestore:
        // The shared trash pieces plus two strokes of its own.
        b.svg(kTrashLid)
            .svg(kTrashHandle)
            .svg(kTrashBody)
            .svg("M12 17.5v-6.2")
            .svg("M9.5 13.8 12 11.3l2.5 2.5");
        break;
    case IconKind::spinner:
        // A single open stroked path. IconButton draws its own busy ring and does not use this
        // shape.
        b.svg("M21 12a9 9 0 1 1-6.2-8.6");
        break;
    case IconKind::menu:
        b.svg("M4 7h16").svg("M4 12h16").svg("M4 17h16");
        break;
    case IconKind::star:
        b.svg("M12 3.6l2.6 5.3 5.8.9-4.2 4.1 1 5.8L12 17l-5.2 2.7 1-5.8-4.2-4.1 5.8-.9Z");
        break;
    }
    // A kind without a case here falls out of the switch with an empty shape, which paintIcon
    // draws as nothing.
    return b.take();
}

} // namespace

// The hash is function-static, so it lives for the rest of the program and is filled lazily, one
// kind at a time.
const IconShape& iconShape(IconKind kind) {
    static QHash<int, IconShape> shapes;
    auto it = shapes.find(int(kind));
    if (it == shapes.end()) {
        // Later calls for the same kind find this entry and never rebuild it.
        it = shapes.insert(int(kind), build(kind));
    }
    return *it;
}

} // namespace wrenlow::app
