/*
 * Lets the user pick a picture and turns it into normalised portrait PNG bytes.
 * `PortraitFileDialog::choose` calls a picker installed with `setPicker`, or otherwise opens a Qt
 * file dialog with `open()` and awaits its answer through a Completer. `readPortrait` checks the
 * file's size and emptiness on the calling thread. It then hands the bytes to
 * normalizeProfileArtwork on the background worker and returns either the PNG or a message for the
 * user.
 */
#include "app/ui/account_settings/portrait_file.h"

#include "app/services/avatar/avatar_artwork.h"
#include "platform/async/completer.h"
#include "platform/worker.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

namespace wrenlow::app {

namespace {

// A function-local static, so the override exists on first use whatever the static initialisation
// order. It stays empty until setPicker installs one.
PortraitFileDialog::Picker& pickerOverride() {
    static PortraitFileDialog::Picker picker;
    return picker;
}

QCoro::Task<std::optional<QString>> systemPicker(QPointer<QWidget> parent) {
    // Parented to the caller's top-level window, or to nothing when the caller is already gone.
    // The dialog deletes itself once it finishes.
    auto* dialog =
        new QFileDialog(parent ? parent->window() : nullptr, QStringLiteral("Choose Photo"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList patterns;
    // The filter lists every format QImageReader can decode. For example, the formats png and jpg
    // give "Images (*.png *.jpg)".
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    dialog->setNameFilter(QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) +
                          QLatin1Char(')'));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    platform::Completer<std::optional<QString>> answer;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [answer, dialog](int result) mutable {
        std::optional<QString> chosen;
        // A rejected dialog or an empty selection completes with no path. Only the first selected
        // file is used.
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            chosen = dialog->selectedFiles().first();
        }
        answer.complete(chosen);
        dialog->deleteLater();
    });
    // If the dialog is destroyed without finishing, for example with its parent window, the
    // awaiting coroutine is still answered with no path.
    QObject::connect(dialog, &QObject::destroyed,
                     [answer]() mutable { answer.complete(std::optional<QString>()); });
    dialog->open();
    co_return co_await answer.future();
}

} // namespace

void PortraitFileDialog::setPicker(Picker picker) {
    pickerOverride() = std::move(picker);
}

QCoro::Task<std::optional<QString>> PortraitFileDialog::choose(QWidget* parent) {
    // An installed override receives the raw parent pointer. Only the system picker wraps it in a
    // QPointer.
    if (pickerOverride()) {
        return pickerOverride()(parent);
    }
    return systemPicker(parent);
}

QCoro::Task<PortraitRead> readPortrait(QString path) {
    const QString unreadable = QStringLiteral("That image could not be read.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        co_return PortraitRead{std::nullopt, unreadable};
    }
    // Checked before reading, so an oversized file is never loaded into memory.
    if (file.size() > kMaxPortraitFileBytes) {
        co_return PortraitRead{std::nullopt, QStringLiteral("Choose an image smaller than 15MB.")};
    }
    // Reads at most one byte past the limit, so a file that grew after the size check is still
    // caught by the second check.
    const QByteArray bytes = file.read(kMaxPortraitFileBytes + 1);
    if (bytes.isEmpty()) {
        co_return PortraitRead{std::nullopt, QStringLiteral("Image is empty.")};
    }
    if (bytes.size() > kMaxPortraitFileBytes) {
        co_return PortraitRead{std::nullopt, QStringLiteral("Choose an image smaller than 15MB.")};
    }
    // Decoding and resizing run off the UI thread. An empty result means the bytes were not a
    // readable image.
    QCoro::Task<std::optional<QByteArray>> normalising =
        platform::runInWorker(&normalizeProfileArtwork, bytes);
    std::optional<QByteArray> png = co_await std::move(normalising);
    if (!png) {
        co_return PortraitRead{std::nullopt, unreadable};
    }
    co_return PortraitRead{std::move(png), QString()};
}

} // namespace wrenlow::app
