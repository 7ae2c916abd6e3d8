#include "app/ui/widgets/empty_state.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

class EmptyStateIcon : public QWidget {
public:
    EmptyStateIcon(IconKind icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFixedSize(EmptyState::iconSize, EmptyState::iconSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintIcon(painter, icon_, QRectF(rect()), olvOf(this).textTertiary());
    }

private:
    IconKind icon_;
};

} // namespace

EmptyState::EmptyState(IconKind icon, QString title, QString detail, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto* column = new QWidget(this);
    column->setMaximumWidth(maxWidth);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(new EmptyStateIcon(icon, column), 0, Qt::AlignHCenter);
    inner->addSpacing(12);
    title_ = new ThemedLabel(
        title, [](const Olv& olv) { return olv.textSecondary(); }, column);
    title_->setFont(fontOfSize(13.5, QFont::DemiBold));
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    inner->addWidget(title_);
    detail_ = new ThemedLabel(
        detail, [](const Olv& olv) { return olv.textTertiary(); }, column);
    detail_->setFont(fontOfSize(12));
    detail_->setAlignment(Qt::AlignHCenter);
    detail_->setWordWrap(true);
    detail_->setContentsMargins(0, 5, 0, 0);
    detail_->setVisible(!detail.isEmpty());
    inner->addWidget(detail_);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    setAccessibleRole(this, QAccessible::StaticText);
    setAccessibleName(title);
    setAccessibleDescription(detail);
}

void EmptyState::setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
}

void EmptyState::setDetail(const QString& detail) {
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());
    setAccessibleDescription(detail);
}

QString EmptyState::title() const {
    return title_->text();
}

QString EmptyState::detail() const {
    return detail_->text();
}

} // namespace wrenlow::app
