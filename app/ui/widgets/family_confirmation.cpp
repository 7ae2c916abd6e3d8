/*
 * Builds and runs a yes/no confirmation sheet inside the family modal. confirmationBody assembles
 * a header, a wrapped message and a row with Cancel and a confirm button. Every way of answering
 * goes through one closeWith action, which finds the enclosing modal at click time and closes it
 * with true or false. showFamilyConfirmation opens the body at 304 by 420 and turns the modal's
 * result into a bool.
 */
#include "app/theme/olv.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/themed_label.h"
#include "app/ui/widgets/window_context.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

constexpr int kMaxHeight = 304;
constexpr int kWidth = 420;
const QColor kDestructiveRed = QColor::fromRgba(0xFFD92D20);

QWidget* confirmationBody(const Olv& olv, const QString& confirmLabel, const QString& message,
                          const QString& title) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("familyConfirmation"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);

    // The guard stops the shared close action from touching a deleted body; the modal is looked up
    // at click time because the body is only reparented into it after this function returns.
    QPointer<QWidget> guard(body);
    const auto closeWith = [guard](bool value) {
        if (guard) {
            if (FamilyModal* modal = FamilyModal::of(guard)) {
                modal->close(value);
            }
        }
    };
    // The header's close control answers no, like Cancel.
    column->addWidget(new SheetHeader(title, {}, [closeWith] { closeWith(false); }));

    auto* text = new ThemedLabel(message, [](const Olv& olv) { return olv.textSecondary(); });
    text->setObjectName(QStringLiteral("confirmationMessage"));
    text->setFont(fontOfSize(13.5));
    text->setWordWrap(true);
    text->setContentsMargins(24, 0, 24, 0);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    column->addSpacing(22);
    // The stretch pushes the buttons to the bottom when the surface is taller than the message
    // needs.
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 20, 0);
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setFlat(true);
    cancel->setProperty("wrenlowRole", QStringLiteral("textButton"));
    cancel->setFocusPolicy(Qt::StrongFocus);
    // The keyboard's place shows as a tinted button.
    cancel->setStyleSheet(QStringLiteral("QPushButton:focus { background-color: %1; }")
                              .arg(olv.selection().name(QColor::HexArgb)));
    // Connected with body as context, so the connection ends when the body is destroyed.
    QObject::connect(cancel, &QPushButton::clicked, body, [closeWith] { closeWith(false); });
    auto* confirm = new QPushButton(confirmLabel);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setFocusPolicy(Qt::StrongFocus);
    // Hover, pressed and focus shades are all derived from the one red, so the confirm button's
    // colours do not follow the theme tokens.
    confirm->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; }"
                                          " QPushButton:hover { background-color: %2; }"
                                          " QPushButton:pressed { background-color: %3; }"
                                          " QPushButton:focus { border: 2px solid %4; }")
                               .arg(kDestructiveRed.name(), kDestructiveRed.lighter(110).name(),
                                    kDestructiveRed.darker(112).name(),
                                    kDestructiveRed.darker(140).name()));
    QObject::connect(confirm, &QPushButton::clicked, body, [closeWith] { closeWith(true); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // The keyboard starts on the safe answer.
    body->setFocusProxy(cancel);
    return body;
}

} // namespace

QCoro::Task<bool> showFamilyConfirmation(QWidget* context, QString confirmLabel, QString message,
                                         QString title) {
    // The barrier label, "Cancel " followed by the title, becomes the modal's accessible name.
    const QVariant value = co_await showFamilyModal(
        context, QStringLiteral("Cancel ") + title,
        confirmationBody(olvOf(context), confirmLabel, message, title), kMaxHeight, kWidth);
    // Only the confirm button says yes; the scrim, Escape, back and Cancel say no.
    co_return value.typeId() == QMetaType::Bool&& value.toBool();
}

} // namespace wrenlow::app
