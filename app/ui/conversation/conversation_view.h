#pragma once

#include "app/models/thread/email_thread.h"
#include "app/ui/attachments/attachment_files.h"
#include "app/ui/conversation/conversation_header.h"
#include "app/ui/conversation/conversation_window.h"
#include "app/ui/conversation/transcript_view.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QStackedLayout;

namespace wrenlow::app {

class MailStore;
class Olv;
class ParticipantsCard;
class QuickReplyBar;
class StoreUpdates;
class TranscriptModel;

// One conversation as a chat transcript: the header with the thread's actions, the main other
// participant, the bubbles (the ten newest first, older ones ten at a time) and the quick
// reply. It reads the store on every change (once per frame) and changes its rows in place.
class ConversationView : public QWidget {
    Q_OBJECT

public:
    // How long one attached file may take to read before a quick reply gives up.
    static inline std::chrono::milliseconds attachmentReadLimit{std::chrono::seconds(15)};

    ConversationView(MailStore& store, Olv& olv, QString threadId, bool compact = false,
                     std::function<void()> onBack = {}, QWidget* parent = nullptr);
    ~ConversationView() override;

    // Shows another conversation in the same view.
    void setThreadId(QString threadId);
    const QString& threadId() const { return threadId_; }

    // Starts a load-older step (the tail's button, or reaching the top).
    void loadOlder();
    // Sends the quick reply (Shift+Enter, the send button).
    void sendQuickReply();
    // Runs a choice of the bubble menu for a message.
    void runBubbleMenuChoice(const QString& value, const mail::MessagePtr& message);

    // Runs a pending update now (tests).
    void flushUpdates();

    TranscriptView* transcript() const { return transcript_; }
    TranscriptModel* model() const { return model_; }
    ConversationHeader* header() const { return header_; }
    ParticipantsCard* participants() const { return participants_; }
    QuickReplyBar* quickReply() const { return quickReply_; }
    bool unavailable() const;
    bool loadingOlder() const { return loadingOlder_; }
    bool sending() const { return sending_; }
    int generation() const { return generation_; }
    const ConversationWindow& visibleWindow() const { return window_; }

Q_SIGNALS:
    // After a build (tests and benchmarks wait for it).
    void built();

private:
    friend class ConversationViewTestAccess;

    void build();
    std::optional<EmailThread> findThread() const;
    void showUnavailable(bool unavailable);
    void onHeaderAction(ConversationHeader::Action action);
    void openMessage(const mail::MessagePtr& message, QRect windowRect);
    void showBubbleMenu(const mail::MessagePtr& message, QPoint windowPos);
    void reply(const mail::MessagePtr& message, bool all, bool forward);
    void onAttachment(const mail::MessagePtr& message, const AttachmentInfo& info, bool menu,
                      QPoint windowPos);
    void leaveAfterAction();

    static QCoro::Task<> runLoadOlder(QPointer<ConversationView> self);
    static QCoro::Task<> runSend(QPointer<ConversationView> self);
    static QCoro::Task<> runBubbleMenu(QPointer<ConversationView> self, mail::MessagePtr message,
                                       QPoint windowPos);
    static QCoro::Task<> runAttachmentMenu(QPointer<ConversationView> self,
                                           mail::MessagePtr message, AttachmentInfo info,
                                           QPoint windowPos);

    MailStore& store_;
    Olv& olv_;
    QString threadId_;
    bool compact_;
    std::function<void()> onBack_;

    StoreUpdates* updates_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* unavailable_ = nullptr;
    ConversationHeader* header_ = nullptr;
    ParticipantsCard* participants_ = nullptr;
    TranscriptModel* model_ = nullptr;
    TranscriptView* transcript_ = nullptr;
    QuickReplyBar* quickReply_ = nullptr;

    // The transcript's own state.
    ConversationWindow window_;
    bool sending_ = false;
    bool loadingOlder_ = false;
    int pendingBodyCount_ = 0;
    int generation_ = 0;
    std::optional<QString> lastBodyRequest_;
    std::optional<QString> layoutSignature_;
    bool jumpToNewest_ = true;
};

} // namespace wrenlow::app
