/*
 * Test base for the account transfer sheet. It swaps the transfer screen's open and save file
 * dialogs for lambdas that answer at once with paths inside a temporary folder. It also gives
 * helpers to write input files there, find the visible sheet, press its action button and close
 * it. The replacements go in through TransferFileDialogs' static setters, so they hold for the
 * whole process until TearDown clears them. A test sets the answers before pressing the sheet's
 * button, then checks saveTitle and suggestedName, which the save replacement fills in when it is
 * called.
 */
#pragma once

// The transfer screen in a window over a private world, with its file dialogs answered by the
// test.

#include "app/services/account_bundle/account_bundle_service.h"
#include "app/ui/account_transfer/account_transfer.h"
#include "app/ui/account_transfer/account_transfer_sheet.h"
#include "app/ui/account_transfer/transfer_file_dialogs.h"
#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/sheet_test_support.h"
#include "app/ui/widgets/window_context.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace wrenlow::test {

// Wraps a ready answer in a task so a test lambda can match the asynchronous signature the dialog
// setters expect.
inline QCoro::Task<std::optional<QString>> answerPath(std::optional<QString> path) {
    co_return path;
}
// The co_return makes this a coroutine, so the exception is captured in the returned task and
// raised where the task is awaited, not at the call.
inline QCoro::Task<std::optional<QString>> failDialog() {
    throw std::runtime_error("the file dialog could not be shown");
    co_return std::nullopt;
}

class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override { app::setMotionEnabled(false); }
    // Empty functions are set back because the save replacement captures `this`, and a static
    // override must not outlive the fixture that owns it.
    void TearDown() override {
        app::TransferFileDialogs::setOpenDialog({});
        app::TransferFileDialogs::setSaveDialog({});
        app::setMotionEnabled(true);
    }

    // The save dialog answers with a path in the test's folder (none: cancelled) and records
    // what it was asked.
    void answerSave(std::optional<QString> name) {
        // A set name is joined to the temporary folder's path, and std::nullopt stands for a
        // cancelled dialog; the title and suggested name are recorded on every call, cancelled or
        // not.
        app::TransferFileDialogs::setSaveDialog([this, name](QWidget*, QString title,
                                                             QString suggested) {
            saveTitle = title;
            suggestedName = suggested;
            return answerPath(name ? std::optional<QString>(folder.filePath(*name)) : std::nullopt);
        });
    }
    void answerOpen(std::optional<QString> path) {
        app::TransferFileDialogs::setOpenDialog([path](QWidget*) { return answerPath(path); });
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        // EXPECT rather than ASSERT, so a failed open is reported but the full path is still
        // returned; the QFile flushes and closes when it leaves scope.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // The transfer sheet open in `window`, if any.
    static app::AccountTransferSheet* openSheet(QWidget* window) {
        // Hidden sheets left among the window's children are skipped, and the first visible one
        // wins.
        for (auto* sheet : window->findChildren<app::AccountTransferSheet*>()) {
            if (sheet->isVisible()) {
                return sheet;
            }
        }
        return nullptr;
    }
    static void press(app::AccountTransferSheet* sheet) {
        click(sheet->actionButton());
        // The click starts the action, and the wait holds until the sheet leaves its busy state,
        // bounded at 20000.
        waitUntil([sheet] { return !sheet->busy(); }, 20000);
    }

    static void closeSheet(app::AccountTransferSheet* sheet) {
        // The guard turns null when the sheet is destroyed, which is what the wait below watches
        // for.
        QPointer<app::AccountTransferSheet> guard(sheet);
        if (app::ModalLayer* layer = app::ModalLayer::enclosing(sheet)) {
            layer->closeLayer({});
        }
        waitUntil([&] { return guard.isNull(); });
    }

    QTemporaryDir folder;
    QString saveTitle;
    QString suggestedName;
};

} // namespace wrenlow::test
