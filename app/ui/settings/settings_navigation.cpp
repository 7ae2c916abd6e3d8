/*
 * Builds the two page pickers of the settings sheet from one ordered page list: a vertical rail
 * for wide sheets and a top bar of scrolling pill tabs for narrow ones. Both turn a click into
 * pageChosen with the page key. Both take the current page back through setCurrent, which checks
 * the matching button and unchecks the rest. Rail items, tabs and window dots are self-painting
 * buttons that read theme colours from their window context each time they paint.
 */
#include "app/ui/settings/settings_navigation.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/icon_button.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Keys without an icon of their own, here shortcuts and any unknown key, fall back to the key
// icon.
IconKind pageIcon(const QString& key) {
    if (key == QLatin1String("general")) {
        return IconKind::settings;
    }
    if (key == QLatin1String("appearance")) {
        return IconKind::palette;
    }
    if (key == QLatin1String("notifications")) {
        return IconKind::bell;
    }
    if (key == QLatin1String("spaces")) {
        return IconKind::workspace;
    }
    if (key == QLatin1String("accounts")) {
        return IconKind::person;
    }
    return IconKind::key;
}

// A page entry of the rail: icon and name, the current one on the selection colour.
class RailItem : public QAbstractButton {
public:
    // Checkable, so the checked state marks the current page. The fixed 32-pixel height gives
    // every entry the same row.
    RailItem(QString key, const QString& title) : key_(std::move(key)) {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(fontOfSize(13, QFont::Medium));
        setFixedHeight(32);
    }
    const QString& key() const { return key_; }

protected:
    // A checked item is filled with the selection colour; otherwise hover fills it. Checking also
    // tints the icon with the accent.
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(rect());
        if (isChecked()) {
            paintSurface(painter, row, 8, olv.selection());
        } else if (underMouse()) {
            paintSurface(painter, row, 8, olv.hover());
        }
        if (hasFocus() && keyboard_) {
            paintFocusRing(painter, row, 8, olv.accent());
        }
        // The 16 by 16 icon sits at x 10, centred vertically. The text starts at 36, clear of the
        // icon, and keeps 8 free on the right.
        paintIcon(painter, pageIcon(key_), QRectF(10, row.center().y() - 8, 16, 16),
                  isChecked() ? olv.accent() : olv.textSecondary());
        painter.setFont(font());
        painter.setPen(olv.text());
        painter.drawText(row.adjusted(36, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    void focusInEvent(QFocusEvent* event) override {
        // Remembers whether focus came from the keyboard, so a mouse click does not draw the focus
        // ring.
        keyboard_ = isKeyboardFocusReason(event->reason());
        QAbstractButton::focusInEvent(event);
    }

private:
    QString key_;
    bool keyboard_ = false;
};

// A page tab of the top bar: a pill, filled when current.
class TopTab : public QAbstractButton {
public:
    TopTab(QString key, const QString& title) : key_(std::move(key)) {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFont(fontOfSize(12.5, QFont::DemiBold));
        setFixedHeight(30);
    }
    const QString& key() const { return key_; }
    QSize sizeHint() const override {
        // The width is the text plus 22 of padding; the height matches the fixed 30.
        return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 22, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A radius of half the height makes the ends fully round. The half-pixel inset keeps the
        // pill inside the widget.
        const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            paintSurface(painter, pill, pill.height() / 2, olv.accent());
        } else if (underMouse()) {
            paintSurface(painter, pill, pill.height() / 2, olv.hover());
        }
        if (hasFocus() && keyboard_) {
            paintFocusRing(painter, pill, pill.height() / 2, olv.accent());
        }
        painter.setFont(font());
        // White text on the accent fill when the tab is current, secondary text otherwise.
        painter.setPen(isChecked() ? QColor(Qt::white) : olv.textSecondary());
        painter.drawText(pill, Qt::AlignCenter, text());
    }
    void focusInEvent(QFocusEvent* event) override {
        keyboard_ = isKeyboardFocusReason(event->reason());
        QAbstractButton::focusInEvent(event);
    }

private:
    QString key_;
    bool keyboard_ = false;
};

// One of the three window dots; only the red one does something.
class WindowDot : public QAbstractButton {
public:
    // Inactive dots are disabled and unfocusable, so only the active one can be clicked or tabbed
    // to. Only the active dot gets a tooltip and the hand cursor.
    WindowDot(QColor color, const QString& name, bool active)
        : color_(std::move(color)), active_(active) {
        setFixedSize(12, 12);
        setAccessibleName(name);
        setToolTip(active ? name : QString());
        setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
        setEnabled(active);
        if (active) {
            setCursor(Qt::PointingHandCursor);
        }
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color_.darker(118), 0.6));
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // The close glyph appears only on the active dot, and only while it is hovered or focused.
        if (active_ && (underMouse() || hasFocus())) {
            paintIcon(painter, IconKind::close, QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5),
                      QColor::fromRgba(0xB3000000));
        }
    }

private:
    QColor color_;
    bool active_;
};

} // namespace

const QList<std::pair<QString, QString>>& settingsPages() {
    // Built once on first call. This order sets the order of both the rail items and the tabs.
    static const QList<std::pair<QString, QString>> pages{
        {QStringLiteral("general"), QStringLiteral("General")},
        {QStringLiteral("appearance"), QStringLiteral("Appearance")},
        {QStringLiteral("notifications"), QStringLiteral("Notifications")},
        {QStringLiteral("spaces"), QStringLiteral("Spaces")},
        {QStringLiteral("accounts"), QStringLiteral("Accounts")},
        {QStringLiteral("shortcuts"), QStringLiteral("Shortcuts")},
    };
    return pages;
}

SettingsRail::SettingsRail(bool windowDots, std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    // The top margin is smaller when the dots take the top of the rail.
    column->setContentsMargins(12, windowDots ? 14 : 22, 12, 16);
    column->setSpacing(2);
    if (windowDots) {
        auto* dots = new QHBoxLayout;
        dots->setContentsMargins(6, 0, 0, 0);
        dots->setSpacing(8);
        auto* red = new WindowDot(QColor::fromRgba(0xFFFF5F57), QStringLiteral("Close"), true);
        // close is copied into the slot and checked first, so a rail built without a close action
        // ignores the red dot.
        connect(red, &QAbstractButton::clicked, this, [close] {
            if (close) {
                close();
            }
        });
        closeDot_ = red;
        dots->addWidget(red);
        dots->addWidget(
            new WindowDot(QColor::fromRgba(0xFFFEBC2E), QStringLiteral("Minimize"), false));
        dots->addWidget(new WindowDot(QColor::fromRgba(0xFF28C840), QStringLiteral("Zoom"), false));
        dots->addStretch();
        column->addLayout(dots);
        column->addSpacing(18);
    }
    auto* heading = settings_style::tertiary(QStringLiteral("Settings"), 11.5);
    heading->setContentsMargins(10, 0, 0, 6);
    column->addWidget(heading);
    for (const auto& [key, title] : settingsPages()) {
        auto* item = new RailItem(key, title);
        items_.append(item);
        column->addWidget(item);
        // The key is copied into the slot, so each item emits its own page key.
        const QString pageKey = key;
        connect(item, &QAbstractButton::clicked, this,
                [this, pageKey] { Q_EMIT pageChosen(pageKey); });
    }
    column->addStretch(1);
    setFixedWidth(railWidth);
    setAccessibleName(QStringLiteral("Settings pages"));
}

void SettingsRail::setCurrent(const QString& key) {
    for (QAbstractButton* item : std::as_const(items_)) {
        // Only the item whose key matches is checked; an unknown key leaves none checked. The cast
        // relies on items_ holding only the RailItem objects made in the constructor.
        item->setChecked(static_cast<RailItem*>(item)->key() == key);
    }
}

QAbstractButton* SettingsRail::item(const QString& key) const {
    // Linear search over the page items; returns null for an unknown key.
    for (QAbstractButton* item : items_) {
        if (static_cast<RailItem*>(item)->key() == key) {
            return item;
        }
    }
    return nullptr;
}

void SettingsRail::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    // The background is the text colour through atPercent, at 4 in dark themes and 3 otherwise. A
    // 1-pixel separator runs down the right edge.
    painter.fillRect(rect(), atPercent(olv.text(), olv.dark() ? 4 : 3));
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), olv.separator());
}

SettingsTopBar::SettingsTopBar(std::function<void()> close, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 8);
    column->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(18, 0, 12, 0);
    auto* title = settings_style::title(QStringLiteral("Settings"), 17, QFont::Bold);
    titleRow->addWidget(title);
    titleRow->addStretch();
    // The close callable moves into the button, and the bar keeps no copy of it.
    close_ = new IconButton(IconKind::close, QStringLiteral("Close"), std::move(close),
                            IconButton::Look{});
    titleRow->addWidget(close_);
    column->addLayout(titleRow);

    auto* strip = new QWidget;
    auto* tabs = new QHBoxLayout(strip);
    tabs->setContentsMargins(12, 2, 12, 2);
    tabs->setSpacing(2);
    for (const auto& [key, title] : settingsPages()) {
        auto* tab = new TopTab(key, title);
        tabs_.append(tab);
        tabs->addWidget(tab);
        const QString pageKey = key;
        connect(tab, &QAbstractButton::clicked, this,
                [this, pageKey] { Q_EMIT pageChosen(pageKey); });
    }
    tabs->addStretch(1);
    // The tabs sit in a scroll area with both bars off. Tabs past the visible width are brought
    // into view by revealCurrent, not by a visible bar.
    scroller_ = new QScrollArea;
    scroller_->setWidget(strip);
    // The scroll area fills its widget by default; the bar's own background shows through.
    strip->setAutoFillBackground(false);
    // Resizable, so the strip is at least as wide as the viewport, and its trailing stretch keeps
    // the tabs at the left when they all fit.
    scroller_->setWidgetResizable(true);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setFixedHeight(34);
    scroller_->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    column->addWidget(scroller_);
    setFixedHeight(barHeight);
    setAccessibleName(QStringLiteral("Settings pages"));
}

void SettingsTopBar::setCurrent(const QString& key) {
    for (QAbstractButton* tab : std::as_const(tabs_)) {
        const bool current = static_cast<TopTab*>(tab)->key() == key;
        tab->setChecked(current);
    }
    // Scrolls the newly current tab into view at once; resizeEvent repeats this after layout has
    // run.
    revealCurrent();
}

void SettingsTopBar::revealCurrent() {
    for (QAbstractButton* tab : std::as_const(tabs_)) {
        if (tab->isChecked()) {
            // Keeps the current tab 24 pixels clear of the strip's horizontal edges when it is
            // scrolled into view.
            scroller_->ensureWidgetVisible(tab, 24, 0);
        }
    }
}

void SettingsTopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The strip is laid out only once the bar has a size: a page chosen before that (the last
    // tabs in a narrow window) is brought into view after the layout has run.
    QTimer::singleShot(0, this, &SettingsTopBar::revealCurrent);
}

QAbstractButton* SettingsTopBar::tab(const QString& key) const {
    for (QAbstractButton* tab : tabs_) {
        // The cast relies on tabs_ holding only the TopTab objects made in the constructor.
        if (static_cast<TopTab*>(tab)->key() == key) {
            return tab;
        }
    }
    return nullptr;
}

void SettingsTopBar::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    // Paints only a 1-pixel separator along the bottom edge.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), olv.separator());
}

} // namespace wrenlow::app
