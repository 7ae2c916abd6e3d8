#pragma once

#include "app/models/thread/display_settings.h"
#include "app/ui/attachments/attachment_files.h"
#include "app/ui/conversation/bubble_layout.h"
#include "app/ui/conversation/transcript_model.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <optional>

namespace wrenlow::app {

class Olv;
class TranscriptDelegate;

// The chat transcript: bubbles painted by a delegate from layouts worked out once per row and
// width, the oldest at the top and the newest at the bottom. It keeps the reading position when
// rows above change, fades new bubbles in, dims other subjects while one is hovered, and tells
// its owner what the user clicked.
class TranscriptView : public QListView {
    Q_OBJECT

public:
    enum class Part { none, bubble, chip, rail, subject, time, tail };
    enum RailAction { reply = 0, replyAll = 1, forward = 2 };
    struct Hit {
        int row = -1;
        Part part = Part::none;
        int index = -1; // chip or rail button
    };
    // The bubble under the top edge and where its top was.
    struct Anchor {
        QString key;
        qreal top = 0;
    };

    static constexpr qreal kNewestEndSlack = 6;
    static constexpr qreal kOldestEndZone = 36;
    static constexpr int kFadeInMs = 200;
    static constexpr int kHoverScaleMs = 120;
    static constexpr int kDimMs = 180;
    static constexpr qreal kDimmedOpacity = 0.24;
    static constexpr int kPreviewFadeMs = 220;

    TranscriptView(Olv& olv, QWidget* parent = nullptr);
    ~TranscriptView() override;

    void setTranscript(TranscriptModel* model);
    TranscriptModel* transcript() const { return model_; }
    Olv& olv() const { return olv_; }
    const TranscriptFonts& fonts() const { return fonts_; }

    // How rich messages show and whether hovering a subject dims the others.
    void setPresentation(HtmlBubbleMode mode, double previewHeight, bool focusOnHover);
    HtmlBubbleMode htmlBubbleMode() const { return mode_; }
    double previewHeight() const { return previewHeight_; }

    // The layout of a bubble row at the current width (worked out once, then reused).
    const BubbleGeometry& geometryFor(const TranscriptItem& item) const;
    // A row's rectangle in the viewport, or an empty one when it is not laid out.
    QRect rowRect(const QString& key) const;
    // A bubble's rectangle in the viewport.
    QRectF bubbleRect(const QString& key) const;
    Hit hitTest(const QPoint& viewportPos) const;

    // The distance of the scroll position from the newest (bottom) end.
    qreal distanceFromNewestEnd() const;
    std::optional<Anchor> captureAnchor() const;
    // Lays the rows out now and brings the anchored bubble back to where it was; without an
    // anchor, stays at the newest end.
    void settle(const std::optional<Anchor>& anchor, bool stickToNewest);
    void scrollToNewest();
    // The scroll position is being corrected by the view itself (no load-older trigger).
    bool adjusting() const { return adjusting_; }
    // The load-older latch: set when the top was reached and a step started for this visit.
    void releaseLatch() { latch_ = false; }

    // Hover and animation state the delegate paints from.
    const std::optional<QString>& hoveredSubject() const { return hoveredSubject_; }
    qreal opacityFor(const TranscriptItem& item) const;
    qreal scaleFor(const QString& key) const;
    const Hit& hover() const { return hover_; }
    // The preview picture of a rich bubble and how far it has faded in (0..1); asks for the
    // picture the first time.
    std::pair<QImage, qreal> previewFor(const BubbleData& bubble) const;
    qreal spinnerAngle() const;
    // How many preview pictures have arrived (tests, pictures of the screen).
    int previewPictures() const;

Q_SIGNALS:
    void openRequested(wrenlow::mail::MessagePtr message, QRect windowRect);
    void menuRequested(wrenlow::mail::MessagePtr message, QPoint windowPos);
    void railActionRequested(wrenlow::mail::MessagePtr message, int action);
    void attachmentRequested(wrenlow::mail::MessagePtr message, wrenlow::app::AttachmentInfo info,
                             bool menu, QPoint windowPos);
    void loadOlderRequested();
    // The user scrolled to within 36 px of the oldest end (once per visit).
    void oldestEndReached();
    void hoveredSubjectChanged(const QString& subject);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    void setHover(const Hit& hit);
    void onScrollAction();
    void activate(const Hit& hit, QPoint viewportPos, bool secondary);
    void tick();
    void requestPreview(const BubbleData& bubble) const;
    QPoint toWindow(const QPoint& viewportPos) const;
    bool animating() const;

    Olv& olv_;
    TranscriptFonts fonts_;
    QPointer<TranscriptModel> model_;
    TranscriptDelegate* delegate_ = nullptr;
    HtmlBubbleMode mode_ = HtmlBubbleMode::textSnippet;
    double previewHeight_ = kDefaultHtmlBubblePreviewHeight;
    bool focusOnHover_ = true;

    struct CachedGeometry {
        const BubbleData* bubble = nullptr;
        int width = -1;
        HtmlBubbleMode mode = HtmlBubbleMode::textSnippet;
        double previewHeight = 0;
        BubbleGeometry geometry;
    };
    mutable QHash<QString, CachedGeometry> geometry_;

    struct Preview {
        QString requestKey; // corners and height asked for
        QImage image;
        qint64 arrivedAt = -1;
    };
    mutable QHash<QString, Preview> previews_; // by UI id

    Hit hover_;
    Hit pressed_;
    QPoint pressPos_;
    QTimer longPress_;
    bool longPressFired_ = false;
    std::optional<QString> hoveredSubject_;
    std::optional<QString> dimSubject_; // the subject dimming is about (kept while fading out)
    QVariantAnimation dim_;
    QString scaledKey_;
    QVariantAnimation scale_;
    QHash<QString, qint64> appearedAt_;
    QElapsedTimer clock_;
    QTimer ticker_;
    bool adjusting_ = false;
    bool latch_ = false;
};

} // namespace wrenlow::app
