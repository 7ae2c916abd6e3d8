#include "app/ui/settings_window/settings_window_surface.h"

#include "app/main/root_screens.h"
#include "app/main/settings_window_app.h"
#include "app/theme/olv.h"
#include "app/ui/settings/settings_sheet.h"
#include "app/ui/settings_window/settings_window_channel.h"
#include "app/ui/widgets/window_context.h"

#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

constexpr int kSpinnerSide = 28;

} // namespace

SettingsWindowSurface::SettingsWindowSurface(SettingsWindowApp& root, bool initialized,
                                             std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
    SettingsWindowChannel* channel = SettingsWindowChannel::of(root);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (initialized) {
        SettingsSheetOptions options;
        options.close = std::move(close);
        options.nativeSettingsHost = true;
        options.page = channel->takePendingPage();
        sheet_ = new SettingsSheet(*root.mailStore(), root.olv(), std::move(options));
        layout->addWidget(sheet_);
        setAccessibleName(QStringLiteral("Wrenlow Settings"));
        return;
    }
    setAccessibleName(QStringLiteral("Loading settings"));
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(900);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toReal();
        update();
    });
    if (motionEnabled()) {
        spin_.start();
    }
}

void SettingsWindowSurface::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), olv.settingsSurface());
    if (sheet_) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(width() / 2.0 - kSpinnerSide / 2.0, height() / 2.0 - kSpinnerSide / 2.0,
                      kSpinnerSide, kSpinnerSide);
    painter.setPen(QPen(olv.hairline(), 3));
    painter.drawEllipse(ring);
    QPen arc(olv.accent(), 3);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    painter.drawArc(ring, int(-angle_ * 16), 100 * 16);
}

namespace {

const bool registered = [] {
    RootScreens::setSettings(
        [](SettingsWindowApp& root, bool initialized, std::function<void()> close) -> QWidget* {
            return new SettingsWindowSurface(root, initialized, std::move(close));
        });
    return true;
}();

} // namespace

} // namespace wrenlow::app
