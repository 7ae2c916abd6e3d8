/*
 * Hosts one MessageView in intrinsic-height mode and passes its height reports on as the preferred
 * height. Reports that differ from the current value by less than one pixel are dropped.
 */
#include "app/ui/message_view/html_message_reader.h"

#include "app/ui/message_view/message_view.h"

#include <QVBoxLayout>
#include <cmath>

namespace wrenlow::app {

HtmlMessageReader::HtmlMessageReader(MailStore& store, Olv& olv, mail::MessagePtr message,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("htmlMessageReader"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new MessageView(
        store, olv, std::move(message), std::move(onClose), true,
        [this](double height) { setPreferredHeight(height); }, this);
    layout->addWidget(view_);
}

void HtmlMessageReader::setPreferredHeight(double height) {
    // Less than a pixel from the current value is ignored: from 360, a report of 360.6 is dropped
    // and 361.2 is stored and emitted.
    if (std::abs(height - preferredHeight_) < 1) {
        return;
    }
    preferredHeight_ = height;
    emit preferredHeightChanged(height);
}

} // namespace wrenlow::app
