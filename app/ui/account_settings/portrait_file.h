#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// Largest picture file accepted as a portrait.
inline constexpr qint64 kMaxPortraitFileBytes = 15728640;

// The picker of a portrait image: answers with the chosen file's path, none when cancelled.
// Replaceable, so that tests (which run offscreen) can answer for the user.
class PortraitFileDialog {
public:
    using Picker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;

    // An empty function restores the system dialog.
    static void setPicker(Picker picker);
    static QCoro::Task<std::optional<QString>> choose(QWidget* parent);
};

struct PortraitRead {
    std::optional<QByteArray> png; // the normalised portrait
    QString error;                 // what to tell the user otherwise
};

// Reads a chosen picture and makes it a portrait on the background worker (the centred square,
// 256 × 256 PNG): "Image is empty.", "Choose an image smaller than 15MB." (the file is then not
// read) or "That image could not be read." when it cannot be.
QCoro::Task<PortraitRead> readPortrait(QString path);

} // namespace wrenlow::app
