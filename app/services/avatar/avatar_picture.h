#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>
#include <optional>

namespace wrenlow::app {

// The picture an avatar shows: the first candidate URL (see avatarCandidateUrls) whose load
// through the shared AvatarArtworkCache gives one; none when no candidate does and the
// initials stay. Finished results are taken from the cache without waiting.
QCoro::Task<std::optional<QByteArray>> resolveAvatarPicture(QStringList candidates);

// What can be shown right now without waiting: the picture of the first candidate that has
// one among the leading candidates already resolved; none while a candidate is still loading
// or when none has a picture.
std::optional<QByteArray> peekAvatarPicture(const QStringList& candidates);

} // namespace wrenlow::app
