/*
 * Entry points for the account transfer screen. Export opens the sheet at once. Import first asks
 * for a bundle file and reads it with `readBundleFile`. It then opens the sheet in import mode
 * with either the bytes or an error to show first. `showAccountTransfer` picks overlay or
 * full-page placement from the window width and builds the sheet inside `presentSheet`'s factory.
 * A static initialiser registers the export opener with ScreenSlots.
 */
#include "app/ui/account_transfer/account_transfer.h"

#include "app/main/app_root.h"
#include "app/ui/account_transfer/transfer_file_dialogs.h"
#include "app/ui/settings/sheet_presenter.h"
#include "app/ui/shell/screen_slots.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"
#include "platform/error.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace wrenlow::app {

namespace {

// Windows narrower than this get the sheet as a page. For example, a window 599 wide gets a page,
// and one 600 wide gets the overlay.
constexpr int kNarrowBelow = 600;
constexpr int kOverlayWidth = 500;
constexpr int kOverlayHeight = 590;

const QString kCouldNotRead = QStringLiteral("Wrenlow could not read the selected account bundle.");
const QString kTooLarge = QStringLiteral("That account bundle is unexpectedly large.");
const QString kCouldNotOpen = QStringLiteral("Wrenlow could not open the selected account bundle.");

} // namespace

BundleFileRead readBundleFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, kCouldNotOpen};
    }
    // Refused before reading: a bundle never comes near this size.
    if (file.size() > kMaxBundleFileBytes) {
        return {std::nullopt, kTooLarge};
    }
    // One byte more than allowed, so a file that grew since is caught too.
    const QByteArray bytes = file.read(kMaxBundleFileBytes + 1);
    // A read error after a successful open is reported as "could not open", not as too large or
    // empty.
    if (file.error() != QFileDevice::NoError) {
        return {std::nullopt, kCouldNotOpen};
    }
    if (bytes.size() > kMaxBundleFileBytes) {
        return {std::nullopt, kTooLarge};
    }
    // Emptiness is tested after the size checks, so a zero-byte file gets the "could not read"
    // message.
    if (bytes.isEmpty()) {
        return {std::nullopt, kCouldNotRead};
    }
    return {bytes, std::nullopt};
}

AccountTransferSheet* showAccountTransfer(QWidget* context, AccountTransferMode mode,
                                          bool nativeSettingsHost,
                                          std::optional<QByteArray> importBytes,
                                          std::optional<QString> initialError) {
    MailStore* store = mailStoreProvider(context);
    // Returns null without presenting anything when no store or no overlay host is found for
    // `context`.
    if (!store || !overlayHost(context)) {
        return nullptr;
    }
    SheetPlacement placement;
    placement.overlay = context->window()->width() >= kNarrowBelow;
    placement.nativeSettingsHost = nativeSettingsHost;
    placement.width = kOverlayWidth;
    placement.maxHeight = kOverlayHeight;
    placement.expandHeight = true;
    // The factory captures these locals by reference. `sheet` stays null unless presentSheet calls
    // the factory before it returns.
    AccountTransferSheet* sheet = nullptr;
    presentSheet(
        context,
        [&](std::function<void()> close) -> QWidget* {
            sheet = new AccountTransferSheet(*store, mode, std::move(importBytes),
                                             std::move(initialError), std::move(close));
            return sheet;
        },
        placement);
    return sheet;
}

void exportWrenlowAccounts(QWidget* context, bool nativeSettingsHost) {
    showAccountTransfer(context, AccountTransferMode::exportBundle, nativeSettingsHost);
}

void importWrenlowAccounts(QWidget* context, bool nativeSettingsHost) {
    // Runs as a detached, labelled coroutine, because choosing a file is asynchronous.
    platform::spawn(runImportEntry(context, nativeSettingsHost),
                    QStringLiteral("account bundle import"));
}

QCoro::Task<> runImportEntry(QWidget* context, bool nativeSettingsHost) {
    // Tracks whether the caller is destroyed while the dialog is open.
    QPointer<QWidget> caller(context);
    std::optional<QString> path;
    std::optional<QString> initialError;
    try {
        QCoro::Task<std::optional<QString>> choosing =
            TransferFileDialogs::chooseBundleToOpen(context);
        path = co_await std::move(choosing);
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: bundle file dialog failed: ") +
                          errorText(std::current_exception()));
        initialError = kCouldNotOpen;
    }
    // Nothing opens if the caller went away meanwhile, even after a dialog error.
    if (!caller) {
        co_return;
    }
    if (!path && !initialError) {
        co_return; // cancelled
    }
    std::optional<QByteArray> bytes;
    // With a path, the read's error replaces initialError, which a successful dialog left empty.
    // So any error shown here comes from reading the file.
    if (path) {
        BundleFileRead read = readBundleFile(*path);
        bytes = std::move(read.bytes);
        initialError = std::move(read.error);
    }
    showAccountTransfer(caller, AccountTransferMode::importBundle, nativeSettingsHost,
                        std::move(bytes), std::move(initialError));
}

namespace {

// Runs once during static initialisation. The bool exists only so the lambda can run at namespace
// scope.
const bool registered = [] {
    // Other screens reach the transfer through the one opener: it starts with export, which
    // needs no file first.
    ScreenSlots::setAccountTransferOpener(
        [](QWidget* context) { exportWrenlowAccounts(context, inSettingsWindow(context)); });
    return true;
}();

} // namespace

} // namespace wrenlow::app
