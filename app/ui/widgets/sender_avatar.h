#pragma once

#include "app/ui/widgets/avatar_drawing.h"

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace wrenlow::app {

// A round avatar: initials on the person's colour (a vertical gradient, 95 % to 72 %), replaced
// without flicker by the first picture the avatar services find. Sizes: 30 in bubbles, 32 in
// thread rows, 42 in headers.
class SenderAvatar : public QWidget {
    Q_OBJECT

public:
    SenderAvatar(QString name, std::optional<QString> address, int size,
                 std::optional<QColor> color = std::nullopt,
                 std::optional<QString> artworkUrl = std::nullopt, QWidget* parent = nullptr);
    // Changes the person in place (a reused row or bubble).
    void setPerson(QString name, std::optional<QString> address,
                   std::optional<QColor> color = std::nullopt,
                   std::optional<QString> artworkUrl = std::nullopt);

    QString initials() const;
    QColor color() const;
    // The picture shown instead of the initials, if one was found.
    bool showsPicture() const { return picture_.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<> lookUp(QPointer<SenderAvatar> self, quint64 generation,
                                QStringList candidates);

    QString name_;
    QString address_;
    std::optional<QColor> givenColor_;
    std::optional<QString> artworkUrl_;
    AvatarPerson person_;
    QStringList candidates_;
    std::optional<QByteArray> picture_;
    quint64 generation_ = 0;
};

// The same drawing for delegates that paint many rows: initials at once, the picture as soon as
// it is cached. `requestRepaint` is called once when a picture that was loading arrives; it may
// run after the view is gone, so it should hold the view through a QPointer.
class AvatarPainter {
public:
    static void paint(QPainter& painter, const QRectF& circle, const QString& name,
                      const QString& address, std::optional<QColor> color = std::nullopt,
                      std::optional<QString> artworkUrl = std::nullopt,
                      std::function<void()> requestRepaint = {});
};

} // namespace wrenlow::app
