#pragma once

#include "app/ui/account_transfer/account_transfer_sheet.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace wrenlow::app {

// Bundle files larger than this are refused before they are read.
inline constexpr qint64 kMaxBundleFileBytes = 33554432;

// What the import entry read from the chosen file: its bytes, or the error to open the screen
// with.
struct BundleFileRead {
    std::optional<QByteArray> bytes;
    std::optional<QString> error;
};

// Reads a chosen bundle file with the screen's checks: no bytes, more than 32 MiB (the file is
// then not read), or a file that cannot be read.
BundleFileRead readBundleFile(const QString& path);

// Opens the transfer screen in export mode.
void exportWrenlowAccounts(QWidget* context, bool nativeSettingsHost);
// Asks for a bundle file, then opens the screen in import mode (nothing when cancelled or when
// `context` went away meanwhile).
void importWrenlowAccounts(QWidget* context, bool nativeSettingsHost);
QCoro::Task<> runImportEntry(QWidget* context, bool nativeSettingsHost);

// Opens the screen: a page over the whole window below 600 wide, else a 500 × 590 overlay.
// Returns the sheet, or null when `context` has no window or store.
AccountTransferSheet* showAccountTransfer(QWidget* context, AccountTransferMode mode,
                                          bool nativeSettingsHost,
                                          std::optional<QByteArray> importBytes = std::nullopt,
                                          std::optional<QString> initialError = std::nullopt);

} // namespace wrenlow::app
