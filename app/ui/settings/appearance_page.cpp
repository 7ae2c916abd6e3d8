/*
 * Builds the Appearance settings page: conversation grouping, hover focus, HTML bubble mode and
 * preview height, and the list of senders allowed to load remote images. Each control writes
 * straight to MailStore when the user acts. refresh() reads every value back from the store into
 * the controls, the two description rows and the visibility of the preview-height row. The two
 * helpers in the anonymous namespace give the description for each grouping and bubble mode, so
 * the constructor and refresh() show the same wording.
 */
#include "app/ui/settings/appearance_page.h"

#include "app/state/mail_store.h"
#include "app/ui/settings/segmented_control.h"
#include "app/ui/settings/sender_list.h"
#include "app/ui/settings/settings_card.h"
#include "app/ui/settings/settings_row.h"
#include "app/ui/settings/toggle_switch.h"
#include "app/ui/settings/value_slider.h"

#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Only participants gets the first text; any other grouping, subject included, gets the thread
// wording.
QString groupingDescription(ConversationGrouping grouping) {
    return grouping == ConversationGrouping::participants
               ? QStringLiteral("Keep one conversation for the same exact people. Subject "
                                "families remain identifiable inside it.")
               : QStringLiteral(
                     "Keep traditional email threads separated by subject and reply headers.");
}

// Likewise only htmlPreview gets the thumbnail text; any other mode gets the text-summary wording.
QString bubblesDescription(HtmlBubbleMode mode) {
    return mode == HtmlBubbleMode::htmlPreview
               ? QStringLiteral("Show a cached visual thumbnail. Remote email artwork may load.")
               : QStringLiteral("Show a clean text summary without loading remote artwork.");
}

} // namespace

AppearancePage::AppearancePage(MailStore& store, QWidget* parent)
    : SettingsPage(store, QStringLiteral("appearance"), QStringLiteral("Appearance"), parent) {
    SettingsCard* conversations = addCard();
    // Segment order is part of the mapping: index 0 is participants and 1 is subject, both in the
    // handler below and in refresh().
    grouping_ = new SegmentedControl({QStringLiteral("Participants"), QStringLiteral("Subject")});
    grouping_->setAccessibleName(QStringLiteral("Group conversations by"));
    groupingRow_ = new SettingsRow(QStringLiteral("Group conversations by"),
                                   groupingDescription(store.conversationGrouping()), grouping_);
    conversations->addRow(groupingRow_);
    // Any index other than 0 maps to subject.
    connect(grouping_, &SegmentedControl::chosen, this, [this](int index) {
        this->store().setConversationGrouping(index == 0 ? ConversationGrouping::participants
                                                         : ConversationGrouping::subject);
    });

    focusOnHover_ = new ToggleSwitch(QStringLiteral("Focus messages on hover"));
    conversations->addRow(new SettingsRow(
        QStringLiteral("Focus messages on hover"),
        QStringLiteral(
            "In mixed-subject conversations, dim messages from other subjects while hovering."),
        focusOnHover_));
    connect(focusOnHover_, &ToggleSwitch::clicked, this,
            [this](bool on) { this->store().setFocusMessagesOnHover(on); });

    SettingsCard* bubbles = addCard();
    // Index 0 is textSnippet and 1 is htmlPreview, matching the mapping in refresh().
    bubbles_ = new SegmentedControl({QStringLiteral("Text"), QStringLiteral("Preview")});
    bubbles_->setAccessibleName(QStringLiteral("HTML chat bubbles"));
    bubblesRow_ = new SettingsRow(QStringLiteral("HTML chat bubbles"),
                                  bubblesDescription(store.htmlBubbleMode()), bubbles_);
    bubbles->addRow(bubblesRow_);
    connect(bubbles_, &SegmentedControl::chosen, this, [this](int index) {
        this->store().setHtmlBubbleMode(index == 0 ? HtmlBubbleMode::textSnippet
                                                   : HtmlBubbleMode::htmlPreview);
    });

    // The slider spans the store's minimum and maximum preview heights, cast to int, in steps of
    // 1.
    previewHeight_ =
        new ValueSlider(int(kMinHtmlBubblePreviewHeight), int(kMaxHtmlBubblePreviewHeight), 1,
                        QStringLiteral("HTML preview height"));
    previewHeight_->setMinimumWidth(200);
    previewHeightRow_ = new SettingsRow(
        QStringLiteral("HTML preview height"),
        QStringLiteral("Set how much of each designed email appears in chat."), previewHeight_);
    bubbles->addRow(previewHeightRow_);
    // Every preview is laid out again at a new height: only where the drag ends counts.
    connect(previewHeight_, &ValueSlider::committed, this,
            [this](int height) { this->store().setHtmlBubblePreviewHeight(height); });

    // The Remove callback only revokes trust in the store by address; the visible list is set
    // again from the store in refresh().
    trusted_ = new SenderList(
        QStringLiteral("Allowed remote images"),
        QStringLiteral("Remote artwork may load from this sender."), QStringLiteral("Remove"),
        [this](const QString& address) { this->store().revokeRemoteContentTrust(address); });
    column()->addWidget(trusted_);

    addNote(QStringLiteral("Participant grouping excludes your own addresses and uses the exact "
                           "From, To, and CC set. Adding another person creates a separate "
                           "conversation automatically."));
    // finish() and then refresh(), so every control starts from the store's current values.
    finish();
    refresh();
}

void AppearancePage::refresh() {
    const ConversationGrouping grouping = store().conversationGrouping();
    // Any grouping other than participants selects segment 1.
    grouping_->setCurrentIndex(grouping == ConversationGrouping::participants ? 0 : 1);
    groupingRow_->setDescription(groupingDescription(grouping));
    focusOnHover_->setOn(store().focusMessagesOnHover());
    const HtmlBubbleMode mode = store().htmlBubbleMode();
    bubbles_->setCurrentIndex(mode == HtmlBubbleMode::textSnippet ? 0 : 1);
    bubblesRow_->setDescription(bubblesDescription(mode));
    // The height row is shown only in preview mode; in text mode it is hidden, but the slider
    // still receives the stored height on the next line.
    previewHeightRow_->setVisible(mode == HtmlBubbleMode::htmlPreview);
    previewHeight_->setValue(store().htmlBubblePreviewHeight());
    // The sender list is replaced wholesale from the store on each refresh.
    trusted_->setSenders(store().trustedRemoteContentSenders());
}

} // namespace wrenlow::app
