#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace wrenlow::app {

// What an avatar shows for one person: initials on a colour, and where a picture may be found.
struct AvatarPerson {
    QString initials;
    QColor color;
    QStringList candidates; // empty: pictures are not looked up for this address
};

AvatarPerson avatarPerson(const QString& name, const QString& address,
                          const std::optional<QColor>& color,
                          const std::optional<QString>& artworkUrl);

// The circle with its colour gradient (95 % to 72 % opacity, top to bottom) and the initials in
// white semi-bold at 0.38 × its size with 0.5 letter spacing.
void paintAvatarInitials(QPainter& painter, const QRectF& circle, const AvatarPerson& person);

// The picture fitted inside the circle (contained) over the person's colour. Decoding and
// scaling are cached by picture, so painting many rows costs little.
void paintAvatarPicture(QPainter& painter, const QRectF& circle, const AvatarPerson& person,
                        const QByteArray& picture);

// Whether the candidates have all given their answer (a picture, or none anywhere).
bool avatarPictureSettled(const QStringList& candidates);

} // namespace wrenlow::app
