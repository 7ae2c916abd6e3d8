/*
 * Shows the attached files as rounded tokens, each with the file's base name and a remove button,
 * placed left to right and wrapped onto new lines. setPaths reuses the token of each path already
 * shown, creates tokens for new paths and deletes the rest. arrange computes the wrapped
 * positions; resizeEvent and setPaths apply them, while heightForWidth only measures. A remove
 * click is reported as the token's current index in tokens_.
 */
#include "app/ui/composer/attachment_tokens.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/composer/outgoing_text.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace wrenlow::app {

namespace {

// Token height, gap between tokens and lines, and the widest a token may grow.
constexpr int kTokenHeight = 30;
constexpr int kGap = 6;
constexpr int kMaxTokenWidth = 260;

class AttachmentToken : public QWidget {
public:
    AttachmentToken(Olv& olv, const QString& path, QWidget* parent)
        : QWidget(parent), olv_(olv), path_(path) {
        setFixedHeight(kTokenHeight);
        const QString name = attachmentBaseName(path);
        setAccessibleName(name);
        setToolTip(path);
        auto* layout = new QHBoxLayout(this);
        // The 28 px left margin leaves room for the paperclip painted at x 10 to 24.
        layout->setContentsMargins(28, 0, 4, 0);
        layout->setSpacing(4);
        label_ = new QLabel(this);
        label_->setFont(fontOfSize(12.5));
        label_->setText(name);
        label_->setAccessibleName(name);
        remove_ = new QToolButton(this);
        remove_->setIcon(makeIcon(IconKind::close, olv_.textSecondary(), 12));
        remove_->setIconSize(QSize(12, 12));
        remove_->setFixedSize(22, 22);
        remove_->setToolTip(QStringLiteral("Remove attachment"));
        remove_->setAccessibleName(QStringLiteral("Remove attachment"));
        remove_->setAccessibleDescription(name);
        remove_->setCursor(Qt::PointingHandCursor);
        layout->addWidget(label_, 1);
        layout->addWidget(remove_);
        const int textWidth = label_->fontMetrics().horizontalAdvance(name);
        // Width is 28 + text + 4 + 22 + 6, capped at 260; text 100 px wide gives 160. The label is
        // then elided in the middle, so a long name keeps its start and its extension.
        setFixedWidth(qMin(kMaxTokenWidth, 28 + textWidth + 4 + 22 + 6));
        label_->setText(
            label_->fontMetrics().elidedText(name, Qt::ElideMiddle, width() - 28 - 4 - 22 - 6));
    }
    QToolButton* removeButton() const { return remove_; }
    const QString& path() const { return path_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintSurface(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTokenHeight / 2.0,
                     olv_.card(), {}, olv_.composerHairline());
        paintIcon(p, IconKind::paperclip, QRectF(10, (height() - 14) / 2.0, 14, 14),
                  olv_.textSecondary());
    }

private:
    Olv& olv_;
    QString path_;
    QLabel* label_;
    QToolButton* remove_;
};

} // namespace

AttachmentTokens::AttachmentTokens(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
    setAccessibleName(QStringLiteral("Attachments"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    hide();
}

void AttachmentTokens::setPaths(const QStringList& paths) {
    QList<QWidget*> next;
    QList<QWidget*> old = tokens_;
    for (const QString& path : paths) {
        QWidget* reused = nullptr;
        for (qsizetype i = 0; i < old.size(); ++i) {
            // Matching is by exact path. takeAt removes the match from old, so duplicate paths
            // each take a different token, and any extra duplicates get new ones.
            if (static_cast<AttachmentToken*>(old.at(i))->path() == path) {
                reused = old.takeAt(i);
                break;
            }
        }
        if (!reused) {
            auto* token = new AttachmentToken(olv_, path, this);
            // The index is looked up at click time because reordering can move the token. A token
            // no longer in tokens_ emits nothing.
            connect(token->removeButton(), &QToolButton::clicked, this, [this, token] {
                const int index = int(tokens_.indexOf(token));
                if (index >= 0) {
                    Q_EMIT removeRequested(index);
                }
            });
            token->show();
            reused = token;
        }
        next.append(reused);
    }
    for (QWidget* gone : old) {
        // hide removes the token from view at once, since deleteLater only deletes it once control
        // returns to the event loop.
        gone->deleteLater();
        gone->hide();
    }
    tokens_ = next;
    paths_ = paths;
    // With no paths the widget is hidden, and arrange reports a height of 0.
    setVisible(!paths.isEmpty());
    arrange(width(), true);
    updateGeometry();
}

int AttachmentTokens::arrange(int width, bool apply) const {
    int x = 0;
    int y = 0;
    for (QWidget* token : tokens_) {
        // A token wraps when it would pass the right edge, unless it is first on its line, so a
        // token wider than the widget sits alone. At width 300, two 160 px tokens sit at y 0 and y
        // 36, giving a height of 66.
        if (x > 0 && x + token->width() > width) {
            x = 0;
            y += kTokenHeight + kGap;
        }
        if (apply) {
            token->move(x, y);
        }
        x += token->width() + kGap;
    }
    return tokens_.isEmpty() ? 0 : y + kTokenHeight;
}

int AttachmentTokens::heightForWidth(int width) const {
    return arrange(width, false);
}

QSize AttachmentTokens::sizeHint() const {
    // 400 stands in for the width before the widget has been laid out.
    return {width() > 0 ? width() : 400, heightForWidth(width() > 0 ? width() : 400)};
}

void AttachmentTokens::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

} // namespace wrenlow::app
