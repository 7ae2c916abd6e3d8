#pragma once

#include "app/ui/composer/compose_session.h"
#include "app/ui/composer/recipient_directory.h"
#include "app/ui/shell/screen_slots.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace wrenlow::app {

class AttachmentTokens;
class BusyButton;
class BusyIndicator;
class ComposeBodyEdit;
class ComposerCard;
class FromRow;
class Olv;
class RecipientDirectory;
class RecipientField;
class SuggestionPopup;

// The screen in which a message is written: a header with the title and a close button, one
// card with From, To (Cc, Bcc), Subject, the body, the quoted message and the attachments, and
// a footer with "Attach files", "Send later" and "Send". It never sends by itself: the message
// goes to the store's outbox. While the user types, the draft is kept up to date.
class Composer : public QWidget {
    Q_OBJECT

public:
    Composer(MailStore& store, Olv& olv, ComposeRequest request, QWidget* parent = nullptr);
    Composer(MailStore& store, Olv& olv, ComposeRequest request, ComposeSession::Timings timings,
             QWidget* parent = nullptr);
    ~Composer() override;

    ComposeSession& session() const { return *session_; }
    // Asks to close: the draft is saved (and waited for), "Draft saved" is shown when the
    // composer held something of its own, then the panel closes. Ignored while closing.
    void requestClose();
    // Sends now, or at `sendAt`. Ignored while a send runs.
    void send(std::optional<QDateTime> sendAt = std::nullopt);
    // Appends files (picker, drop) and restarts the draft timer.
    void addAttachments(const QStringList& paths);
    // How the panel around the composer is closed (set by whoever opened it).
    void setCloseHandler(std::function<void()> close) { closeHandler_ = std::move(close); }
    // Whether Escape asks to close (where no surrounding panel does it).
    void setHandlesEscape(bool handles) { handlesEscape_ = handles; }
    bool closingInProgress() const { return closingInProgress_; }
    // The panel around the composer went away without asking it (a drawer's scrim or back):
    // the draft is saved as a close would, with "Draft saved" when there was something new.
    void panelDismissed();

    // The parts, for tests and the gallery.
    QLineEdit* toField() const;
    QLineEdit* ccField() const;
    QLineEdit* bccField() const;
    QLineEdit* subjectField() const { return subject_; }
    ComposeBodyEdit* bodyEdit() const { return body_; }
    QPlainTextEdit* quotationView() const { return quotation_; }
    QPushButton* quoteToggle() const { return quoteToggle_; }
    QPushButton* ccBccToggle() const { return ccBccToggle_; }
    QPushButton* attachButton() const { return attach_; }
    QPushButton* sendLaterButton() const { return sendLater_; }
    QPushButton* sendButton() const;
    QWidget* fromRow() const;
    SuggestionPopup* suggestions() const { return suggestions_; }
    AttachmentTokens* attachmentTokens() const { return tokens_; }
    // Opens the From picker's account menu (when a choice is possible).
    void openAccountMenu();
    // Opens the "Send later" menu.
    void openSendLaterMenu();
    void setCcBccShown(bool shown);
    void setQuotationShown(bool shown);

Q_SIGNALS:
    // Preparation ended; the fields hold their first texts.
    void prepared();
    // The panel was asked to close (after a save or a send).
    void closed();

protected:
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static QCoro::Task<> runPreparation(QPointer<Composer> self);
    static QCoro::Task<> runClose(QPointer<Composer> self, bool closePanelAfter);
    static QCoro::Task<> runSend(QPointer<Composer> self, std::optional<QDateTime> sendAt);
    static QCoro::Task<> runSendLaterMenu(QPointer<Composer> self);
    void build();
    QWidget* buildFooter();
    void applyPrepared(const PreparedCompose& prepared);
    void refreshState();
    void applyTheme();
    void closePanel();
    void pickFiles();
    QList<RecipientSuggestion> suggestFor(const QString& token) const;
    void fieldEdited();

    MailStore& store_;
    Olv& olv_;
    ComposeSession* session_;
    RecipientDirectory* directory_;
    std::function<void()> closeHandler_;
    bool handlesEscape_ = false;
    bool closingInProgress_ = false;
    bool tornDown_ = false; // the destructor has begun
    bool applying_ = false;

    QLabel* title_ = nullptr;
    QWidget* preparingCover_ = nullptr;
    BusyIndicator* preparingSpinner_ = nullptr;
    ComposerCard* card_ = nullptr;
    FromRow* from_ = nullptr;
    QWidget* fromDivider_ = nullptr;
    RecipientField* to_ = nullptr;
    RecipientField* cc_ = nullptr;
    RecipientField* bcc_ = nullptr;
    QWidget* ccRow_ = nullptr;
    QWidget* bccRow_ = nullptr;
    QLineEdit* subject_ = nullptr;
    ComposeBodyEdit* body_ = nullptr;
    QWidget* quoteRow_ = nullptr;
    QPushButton* quoteToggle_ = nullptr;
    QPlainTextEdit* quotation_ = nullptr;
    bool quotationFilled_ = false;
    QPushButton* ccBccToggle_ = nullptr;
    AttachmentTokens* tokens_ = nullptr;
    QPushButton* attach_ = nullptr;
    QPushButton* sendLater_ = nullptr;
    BusyButton* send_ = nullptr;
    SuggestionPopup* suggestions_ = nullptr;
};

} // namespace wrenlow::app
