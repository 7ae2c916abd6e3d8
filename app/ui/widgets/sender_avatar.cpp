/*
 * Shows a person's avatar, either as a widget or as a stateless painter for item delegates. Both
 * derive an AvatarPerson (initials, colour and picture candidates) from the name, address, colour
 * and artwork URL. They paint a cached picture when one exists and otherwise paint the initials
 * while an asynchronous look-up runs. The widget tags each look-up with a generation number so
 * that late answers for an earlier person are dropped. The painter keeps one shared table of
 * running look-ups, keyed by candidate list, each holding the repaint callback to run when a
 * picture arrives.
 */
#include "app/ui/widgets/sender_avatar.h"

#include "app/services/avatar/avatar_picture.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/avatar_drawing.h"
#include "platform/async/spawn.h"

#include <QCache>
#include <QHash>
#include <QPainter>

namespace wrenlow::app {

SenderAvatar::SenderAvatar(QString name, std::optional<QString> address, int size,
                           std::optional<QColor> color, std::optional<QString> artworkUrl,
                           QWidget* parent)
    : QWidget(parent) {
    setFixedSize(size, size);
    setAccessibleRole(this, QAccessible::Graphic);
    setPerson(std::move(name), std::move(address), std::move(color), std::move(artworkUrl));
}

void SenderAvatar::setPerson(QString name, std::optional<QString> address,
                             std::optional<QColor> color, std::optional<QString> artworkUrl) {
    const QString addressText = address.value_or(QString());
    // Skips the work when nothing changed; the generation_ > 0 test makes the first call, from the
    // constructor, always go through.
    if (name == name_ && addressText == address_ && color == givenColor_ &&
        artworkUrl == artworkUrl_ && generation_ > 0) {
        return;
    }
    name_ = std::move(name);
    address_ = addressText;
    givenColor_ = color;
    artworkUrl_ = std::move(artworkUrl);
    // A blank or whitespace-only name falls back to the address for screen readers.
    setAccessibleName(name_.trimmed().isEmpty() ? address_ : name_);

    person_ = avatarPerson(name_, address_, givenColor_, artworkUrl_);
    const QStringList& candidates = person_.candidates;
    // When a new person resolves to the same candidate list, the current picture and any running
    // look-up are kept.
    const bool samePictures = candidates == candidates_ && generation_ > 0;
    candidates_ = candidates;
    // Bumped on every real change, so a look-up started for earlier candidates finds a mismatch
    // and discards its result.
    ++generation_;
    if (!samePictures) {
        // What is known now is shown now: a cached picture at once, else the initials until
        // the look-up answers (never a blank in between).
        picture_ = peekAvatarPicture(candidates_);
        // A look-up starts only when nothing is cached, there are candidates, and
        // avatarPictureSettled reports the list as unsettled.
        if (!picture_ && !candidates_.isEmpty() && !avatarPictureSettled(candidates_)) {
            platform::spawn(lookUp(this, generation_, candidates_), QStringLiteral("avatar"));
        }
    }
    update();
}

QCoro::Task<> SenderAvatar::lookUp(QPointer<SenderAvatar> self, quint64 generation,
                                   QStringList candidates) {
    const std::optional<QByteArray> picture = co_await resolveAvatarPicture(candidates);
    // The QPointer is null if the widget was destroyed while waiting; a newer generation means
    // setPerson has moved on to someone else.
    if (!self || self->generation_ != generation || !picture) {
        co_return;
    }
    self->picture_ = picture;
    self->update();
}

QString SenderAvatar::initials() const {
    return person_.initials;
}

QColor SenderAvatar::color() const {
    return person_.color;
}

void SenderAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF circle = QRectF(rect());
    if (picture_) {
        paintAvatarPicture(painter, circle, person_, *picture_);
    } else {
        paintAvatarInitials(painter, circle, person_);
    }
}

namespace {

// Look-ups started by delegates, by candidate list; each keeps the latest repaint request.
QHash<QString, std::function<void()>>& pendingLookUps() {
    static QHash<QString, std::function<void()>> pending;
    return pending;
}

QCoro::Task<> lookUpForDelegate(QString key, QStringList candidates) {
    const std::optional<QByteArray> picture = co_await resolveAvatarPicture(candidates);
    // take removes the entry whether or not a picture came, so a later paint can start a fresh
    // look-up; the callback runs only when there is a picture.
    const std::function<void()> repaint = pendingLookUps().take(key);
    if (picture && repaint) {
        repaint();
    }
}

// Rows repaint often: the identity work (hashes, patterns) is kept for recent people.
const AvatarPerson& cachedPerson(const QString& name, const QString& address,
                                 const std::optional<QColor>& color,
                                 const std::optional<QString>& artworkUrl) {
    static QCache<QString, AvatarPerson> people(512);
    // Fields are joined with the 0x1F separator; the trailing "+" tells an absent artwork URL
    // apart from an empty one.
    const QString key = name + QChar(0x1F) + address + QChar(0x1F) +
                        (color ? QString::number(color->rgba(), 16) : QString()) + QChar(0x1F) +
                        artworkUrl.value_or(QString()) +
                        (artworkUrl ? QStringLiteral("+") : QString());
    if (AvatarPerson* hit = people.object(key)) {
        return *hit;
    }
    // The cache owns the new object. The returned reference lasts only until a later insert evicts
    // it, which is why paint copies the person at once.
    people.insert(key, new AvatarPerson(avatarPerson(name, address, color, artworkUrl)));
    return *people.object(key);
}

} // namespace

void AvatarPainter::paint(QPainter& painter, const QRectF& circle, const QString& name,
                          const QString& address, std::optional<QColor> color,
                          std::optional<QString> artworkUrl, std::function<void()> requestRepaint) {
    const AvatarPerson person = cachedPerson(name, address, color, artworkUrl);
    if (!person.candidates.isEmpty()) {
        if (const std::optional<QByteArray> picture = peekAvatarPicture(person.candidates)) {
            paintAvatarPicture(painter, circle, person, *picture);
            return;
        }
        if (!avatarPictureSettled(person.candidates)) {
            const QString key = person.candidates.join(QChar(0x1F));
            auto& pending = pendingLookUps();
            const bool running = pending.contains(key);
            // A running look-up keeps its stored callback unless a non-empty one replaces it, so a
            // paint without a callback never erases a waiting repaint.
            if (requestRepaint || !running) {
                pending.insert(key, std::move(requestRepaint));
            }
            if (!running) {
                platform::spawn(lookUpForDelegate(key, person.candidates),
                                QStringLiteral("avatar"));
            }
        }
    }
    // Reached when there are no candidates, when nothing is cached yet, or when the look-up
    // settled without a cached picture.
    paintAvatarInitials(painter, circle, person);
}

} // namespace wrenlow::app
