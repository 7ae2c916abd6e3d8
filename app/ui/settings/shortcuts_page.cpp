/*
 * Builds the Shortcuts settings page as one card with a row per entry of a fixed static list. Each
 * row's trailing widget is a run of painted keycaps made from the entry's key text. All rows are
 * built once in the constructor, before finish().
 */
#include "app/ui/settings/shortcuts_page.h"

#include "app/theme/olv.h"
#include "app/ui/settings/settings_card.h"
#include "app/ui/settings/settings_row.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QPainter>

namespace wrenlow::app {

namespace {

// One key drawn as a keycap.
class KeyCap : public QWidget {
public:
    explicit KeyCap(QString key) : key_(std::move(key)) {
        setFont(fontOfSize(12, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The width is the text advance plus 16 px of padding, and never under 26 px. A single
        // letter like "N" gets the 26 px minimum, while "Ctrl" grows with its text. The height is
        // fixed at 24.
        return QSize(std::max(26, metrics.horizontalAdvance(key_) + 16), 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Olv& olv = olvOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half-pixel insets put the outline on pixel centres, and the bottom gives up one more
        // pixel than the top.
        const QRectF cap = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
        paintSurface(painter, cap, 6, olv.cardHi(), olv.shadowCard(), olv.modalHairline());
        painter.setFont(font());
        painter.setPen(olv.text());
        painter.drawText(cap, Qt::AlignCenter, key_);
    }

private:
    QString key_;
};

QWidget* keyCaps(const QString& keys) {
    auto* caps = new QWidget;
    auto* row = new QHBoxLayout(caps);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Splits on '+', so "Ctrl+N" becomes the two caps "Ctrl" and "N", while "Esc" becomes one cap.
    for (const QString& key : keys.split(QLatin1Char('+'))) {
        row->addWidget(new KeyCap(key));
    }
    // The whole combination stays the accessible name, so assistive tools get "Ctrl+N" rather than
    // each cap separately.
    caps->setAccessibleName(keys);
    return caps;
}

} // namespace

const QList<std::pair<QString, QString>>& ShortcutsPage::shortcuts() {
    // A function-local static: it is built on the first call, and every caller then gets a
    // reference to the same list.
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("New message"), QStringLiteral("Ctrl+N")},
        {QStringLiteral("Reply all"), QStringLiteral("Ctrl+R")},
        {QStringLiteral("Search mail"), QStringLiteral("Ctrl+F")},
        {QStringLiteral("Undo last mail action"), QStringLiteral("Ctrl+Z")},
        {QStringLiteral("Close modal or detail"), QStringLiteral("Esc")},
    };
    return list;
}

ShortcutsPage::ShortcutsPage(MailStore& store, QWidget* parent)
    : SettingsPage(store, QStringLiteral("shortcuts"), QStringLiteral("Shortcuts"), parent) {
    SettingsCard* card = addCard();
    for (const auto& [action, keys] : shortcuts()) {
        auto* row = new SettingsRow(action, QString(), keyCaps(keys));
        // The row repeats the key text as its description, since the caps widget alone carries it
        // only as its own name.
        row->setAccessibleDescription(keys);
        card->addRow(row);
    }
    finish();
}

} // namespace wrenlow::app
