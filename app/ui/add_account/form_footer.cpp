/*
 * Lays out the bottom of an add-account form: an error banner above a right-aligned row holding
 * "Save Anyway" and the main progress button. The banner and "Save Anyway" start hidden. setError
 * shows or hides the banner, setBusy locks both buttons, and setSaveAnywayVisible reveals the
 * second button.
 */
#include "app/ui/add_account/form_footer.h"

#include "app/ui/settings/progress_button.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/widgets/error_banner.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace wrenlow::app {

FormFooter::FormFooter(const QString& mainLabel, QWidget* parent)
    : QWidget(parent), mainLabel_(mainLabel) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);
    banner_ = new ErrorBanner;
    banner_->hide();
    column->addWidget(banner_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    saveAnyway_ = settings_style::textButton(QStringLiteral("Save Anyway"));
    saveAnyway_->setToolTip(QStringLiteral("Add the account without a working connection"));
    saveAnyway_->hide();
    row->addWidget(saveAnyway_);
    main_ = new ProgressButton(mainLabel);
    main_->setMinimumWidth(150);
    row->addWidget(main_);
    column->addLayout(row);
}

void FormFooter::setError(const QString& error) {
    banner_->setMessage(error);
    // An empty string both clears the banner and hides it, and in that case no scrolling is
    // needed.
    banner_->setVisible(!error.isEmpty());
    if (error.isEmpty()) {
        return;
    }
    // The banner sits at the end of a form taller than the sheet: bring it (and the button
    // under it) into view once the layout has made room for it.
    QTimer::singleShot(0, this, [self = QPointer<FormFooter>(this)] {
        if (!self) {
            return;
        }
        // The search walks up the ancestors to the nearest scroll area and stops there. The
        // 16-pixel vertical margin leaves a little room below the button.
        for (QWidget* up = self->parentWidget(); up; up = up->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                scroll->ensureWidgetVisible(self, 0, 16);
                return;
            }
        }
    });
}

QString FormFooter::error() const {
    // isVisibleTo(this) ignores whether the footer itself is shown, so the text is still reported
    // while its form is hidden.
    return banner_->isVisibleTo(this) ? banner_->message() : QString();
}

void FormFooter::setBusy(bool busy, const QString& busyLabel) {
    main_->setBusy(busy);
    main_->setEnabled(!busy);
    // An empty busy label keeps the main label even while busy.
    main_->setText(busy && !busyLabel.isEmpty() ? busyLabel : mainLabel_);
    saveAnyway_->setEnabled(!busy);
}

void FormFooter::setSaveAnywayVisible(bool visible) {
    saveAnyway_->setVisible(visible);
}

} // namespace wrenlow::app
