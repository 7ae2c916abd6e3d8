/*
 * Checks, for every workspace theme, that the palette and style sheet produced by Olv install
 * without the toolkit logging any warning, and that a few representative widgets really take them
 * on. Warnings are caught by a temporary Qt message handler. It appends to a list reached through
 * a file-level pointer, which is set only while the widgets are polished and painted and is reset
 * afterwards. The application's previous sheet and palette are put back at the end, because both
 * are process-wide and would otherwise leak into later tests.
 */
#include "app/theme/olv.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <gtest/gtest.h>

using namespace wrenlow::app;

namespace {

// Points at the current theme's warning list only while that theme's widgets are being checked;
// null at every other time, so messages from other code are dropped.
QStringList* capturedWarnings = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info messages are ignored; warnings, critical and fatal messages are recorded,
    // since style sheet parse problems are reported as warnings.
    if (capturedWarnings != nullptr && type != QtDebugMsg && type != QtInfoMsg) {
        capturedWarnings->append(message);
    }
}

} // namespace

// The generated style sheet must be accepted by the toolkit's parser for every theme and
// must actually reach the widgets it names.
TEST(ToolkitTheme, StyleSheetParsesAndStylesWidgets) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const QString previousSheet = app->styleSheet();
    const QPalette previousPalette = QApplication::palette();

    for (const WorkspaceTheme& workspaceTheme : WorkspaceTheme::all()) {
        Olv olv;
        olv.setTheme(workspaceTheme);
        const ToolkitTheme look = olv.theme();

        QStringList warnings;
        capturedWarnings = &warnings;
        // Installed before the palette and sheet are set, so warnings raised by setStyleSheet
        // itself are captured as well as those raised while polishing.
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        QApplication::setPalette(look.palette);
        app->setStyleSheet(look.styleSheet);

        QLineEdit field;
        QPushButton button(QStringLiteral("Send"));
        QMenu menu;
        menu.addAction(QStringLiteral("Archive"));
        QScrollBar bar(Qt::Vertical);
        QFrame divider;
        divider.setFrameShape(QFrame::HLine);
        for (QWidget* widget :
             std::initializer_list<QWidget*>{&field, &button, &menu, &bar, &divider}) {
            // ensurePolished applies the sheet's rules and grab renders the widget off screen, so
            // warnings from either polishing or painting surface before the handler is removed.
            widget->ensurePolished();
            widget->grab();
        }
        // The previous handler comes back before the expectations run, so gtest output and later
        // messages are not swallowed into the list.
        qInstallMessageHandler(previous);
        capturedWarnings = nullptr;

        EXPECT_TRUE(warnings.isEmpty())
            << workspaceTheme.name.toStdString() << ": " << warnings.join(u'\n').toStdString();
        // The scroll bar width and divider height are expected to be the same for every theme,
        // whatever its palette.
        EXPECT_EQ(bar.sizeHint().width(), 5) << workspaceTheme.name.toStdString();
        EXPECT_EQ(divider.maximumHeight(), 1) << workspaceTheme.name.toStdString();
        EXPECT_EQ(field.palette().color(QPalette::Text), olv.text())
            << workspaceTheme.name.toStdString();
        // Button text is expected to be opaque white in every theme, independent of the theme text
        // colour that the line edit is checked against.
        EXPECT_EQ(button.palette().color(QPalette::ButtonText).rgba(), 0xFFFFFFFFu)
            << workspaceTheme.name.toStdString();
    }
    app->setStyleSheet(previousSheet);
    QApplication::setPalette(previousPalette);
}
