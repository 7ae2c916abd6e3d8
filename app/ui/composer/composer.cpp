/*
 * Builds the composer panel around a ComposeSession. It has a header; a card with From, To,
 * Cc/Bcc, Subject, the body, a collapsible quotation and attachment tokens; and a footer with
 * Attach, Send later and Send. At construction the session gets a provider that reads the live
 * texts from these widgets, and preparation runs as a detached coroutine while a cover blocks the
 * card; applyPrepared then fills the widgets. User edits notify the session for autosave, and
 * session and store changes come back through refreshState. Send and close run as coroutines
 * holding a QPointer to the composer. closePanel hands the panel back through a close handler, an
 * enclosing ModalLayer or by closing the window.
 */
#include "app/ui/composer/composer.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/composer/account_menu.h"
#include "app/ui/composer/attachment_tokens.h"
#include "app/ui/composer/busy_indicator.h"
#include "app/ui/composer/compose_body_edit.h"
#include "app/ui/composer/composer_parts.h"
#include "app/ui/composer/outgoing_text.h"
#include "app/ui/composer/recipient_directory.h"
#include "app/ui/composer/recipient_field.h"
#include "app/ui/composer/send_feedback.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/olvane_menu.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/store_updates.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/toast.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Cap on the height of the quotation box; shorter quotations get less (see setQuotationShown).
constexpr int kQuotationMaxHeight = 150;

QPushButton* textButton(const QString& label, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setProperty("wrenlowRole", QStringLiteral("textButton"));
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A row and the rule under it, shown and hidden together.
QWidget* withDivider(Olv& olv, QWidget* row, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    row->setParent(box);
    layout->addWidget(row);
    layout->addWidget(new ComposerDivider(olv, box));
    return box;
}

} // namespace

Composer::Composer(MailStore& store, Olv& olv, ComposeRequest request, QWidget* parent)
    : Composer(store, olv, std::move(request), ComposeSession::Timings{}, parent) {}

Composer::Composer(MailStore& store, Olv& olv, ComposeRequest request,
                   ComposeSession::Timings timings, QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv),
      session_(new ComposeSession(store, std::move(request), timings, this)),
      directory_(new RecipientDirectory(store, this)) {
    setObjectName(QStringLiteral("composer"));
    setAccessibleName(session_->title());
    setAcceptDrops(true);
    // The provider reads the widgets created in build(). It is only called later, through dirty,
    // draftSnapshot and send.
    session_->setFieldsProvider([this] {
        return ComposeFields{to_->text(), cc_->text(), bcc_->text(), subject_->text(),
                             body_->toPlainText()};
    });
    build();
    connect(session_, &ComposeSession::stateChanged, this, &Composer::refreshState);
    connect(&olv_, &Olv::revisionChanged, this, [this] {
        applyTheme();
        update();
    });
    // Any store update re-runs refreshState, so the From row follows account changes.
    new StoreUpdates(
        &store_, [this] { refreshState(); }, this);
    // New directory entries refresh the suggestions already shown in the three recipient fields.
    connect(directory_, &RecipientDirectory::grown, this, [this] {
        for (RecipientField* field : {to_, cc_, bcc_}) {
            field->refreshSuggestions();
        }
    });
    // Runs before preparation starts so the cover is up and the card's parts are disabled from the
    // first paint.
    refreshState();
    // Spawned last, once every widget exists, because applyPrepared writes into them.
    platform::spawn(runPreparation(this), QStringLiteral("composer preparation"));
}

Composer::~Composer() {
    // Set first so that a panelDismissed arriving during teardown does nothing.
    tornDown_ = true;
    // Torn down without closing (the window went away, a drawer was swiped off): the words are
    // kept as a draft all the same.
    if (!closingInProgress_ && !session_->closing() && !session_->preparing() &&
        session_->account() && (session_->request().draft || session_->dirty())) {
        // The snapshot is taken here, while the child widgets still exist (Qt deletes them after
        // this body runs); the save itself runs detached. Unlike saveDraftOnClose, an untouched
        // non-draft composer is not saved here, and any earlier autosaved draft is left in place.
        if (QPointer<MailStore> store = session_->store()) {
            platform::spawn(store->saveDraft(session_->draftSnapshot()),
                            QStringLiteral("draft save on teardown"));
        }
    }
    // Stops any pending autosave from firing after the composer is gone.
    session_->autosave().cancel();
}

void Composer::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(new SheetHeader(
        session_->title(), {}, [this] { requestClose(); }, this));

    auto* content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(18, 0, 18, 0);
    contentLayout->setSpacing(0);
    card_ = new ComposerCard(olv_, content);
    contentLayout->addWidget(card_, 1);
    root->addWidget(content, 1);

    suggestions_ = new SuggestionPopup(olv_, this);
    auto source = [this](const QString& token) {
        return suggestFor(token);
    };
    // The three fields share one suggestion popup, and `source` routes every query through
    // suggestFor.
    to_ = new RecipientField(QStringLiteral("To"), suggestions_, source);
    cc_ = new RecipientField(QStringLiteral("Cc"), suggestions_, source);
    bcc_ = new RecipientField(QStringLiteral("Bcc"), suggestions_, source);
    subject_ = new QLineEdit;
    subject_->setProperty("wrenlowRole", QStringLiteral("bare"));
    subject_->setAccessibleName(QStringLiteral("Subject"));
    // The chosen address goes to whichever recipient field the popup is attached to. It is ignored
    // if that field is not a RecipientField.
    connect(suggestions_, &SuggestionPopup::chosen, this, [this](const QString& email) {
        if (auto* field = qobject_cast<RecipientField*>(suggestions_->field())) {
            field->choose(email);
        }
    });

    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(0, 2, 0, 6);
    cardLayout->setSpacing(0);
    from_ = new FromRow(olv_, card_);
    connect(from_, &FromRow::menuRequested, this, &Composer::openAccountMenu);
    fromDivider_ = new ComposerDivider(olv_, card_);
    cardLayout->addWidget(from_);
    cardLayout->addWidget(fromDivider_);
    ccBccToggle_ = textButton(QStringLiteral("Cc/Bcc"), nullptr);
    // Toggling reads the Cc row's visibility, which setCcBccShown keeps equal to the Bcc row's.
    connect(ccBccToggle_, &QPushButton::clicked, this,
            [this] { setCcBccShown(!ccRow_->isVisible()); });
    cardLayout->addWidget(
        withDivider(olv_, composerFieldRow(olv_, QStringLiteral("To"), to_, ccBccToggle_), card_));
    ccRow_ = withDivider(olv_, composerFieldRow(olv_, QStringLiteral("Cc"), cc_), card_);
    bccRow_ = withDivider(olv_, composerFieldRow(olv_, QStringLiteral("Bcc"), bcc_), card_);
    // Cc and Bcc start hidden; applyPrepared opens them when the prepared texts have either.
    ccRow_->hide();
    bccRow_->hide();
    cardLayout->addWidget(ccRow_);
    cardLayout->addWidget(bccRow_);
    cardLayout->addWidget(
        withDivider(olv_, composerFieldRow(olv_, QStringLiteral("Subject"), subject_), card_));

    body_ = new ComposeBodyEdit(card_);
    body_->setFont(fontOfSize(14));
    auto* bodyBox = new QWidget(card_);
    auto* bodyLayout = new QVBoxLayout(bodyBox);
    bodyLayout->setContentsMargins(16, 10, 12, 6);
    bodyLayout->addWidget(body_);
    // The body takes the spare height of the card.
    cardLayout->addWidget(bodyBox, 1);

    quoteRow_ = new QWidget(card_);
    auto* quoteLayout = new QVBoxLayout(quoteRow_);
    quoteLayout->setContentsMargins(10, 0, 12, 4);
    quoteLayout->setSpacing(2);
    quoteToggle_ = textButton(QStringLiteral("Show quoted message"), quoteRow_);
    connect(quoteToggle_, &QPushButton::clicked, this,
            [this] { setQuotationShown(!quotation_->isVisible()); });
    quotation_ = new QPlainTextEdit(quoteRow_);
    quotation_->setReadOnly(true);
    quotation_->setAccessibleName(QStringLiteral("Quoted message"));
    quotation_->setFont(fontOfSize(12.5));
    quotation_->setMaximumHeight(kQuotationMaxHeight);
    quotation_->setFrameShape(QFrame::NoFrame);
    // The row stays hidden until preparation yields a quotation, and the text box inside it stays
    // hidden until the toggle is pressed.
    quotation_->hide();
    quoteLayout->addWidget(quoteToggle_, 0, Qt::AlignLeft);
    quoteLayout->addWidget(quotation_);
    quoteRow_->hide();
    cardLayout->addWidget(quoteRow_);

    tokens_ = new AttachmentTokens(olv_, card_);
    // Removal requests go straight to the session by index. The tokens are redrawn through
    // stateChanged and refreshState.
    connect(tokens_, &AttachmentTokens::removeRequested, session_,
            &ComposeSession::removeAttachment);
    auto* tokensBox = new QWidget(card_);
    auto* tokensLayout = new QVBoxLayout(tokensBox);
    tokensLayout->setContentsMargins(16, 4, 16, 6);
    tokensLayout->addWidget(tokens_);
    cardLayout->addWidget(tokensBox);

    // The card's cover while the message is prepared.
    preparingCover_ = new QWidget(card_);
    // The cover is not in the card's layout. refreshState and the card's resize filter size it to
    // the whole card and raise it above the rows.
    auto* coverLayout = new QHBoxLayout(preparingCover_);
    coverLayout->setAlignment(Qt::AlignCenter);
    preparingSpinner_ = new BusyIndicator(olv_.accent(), 18, preparingCover_);
    auto* preparingLabel = new QLabel(QStringLiteral("Preparing message\u2026"), preparingCover_);
    preparingLabel->setFont(fontOfSize(13));
    coverLayout->addWidget(preparingSpinner_);
    coverLayout->addWidget(preparingLabel);
    preparingCover_->setAttribute(Qt::WA_StyledBackground, false);

    root->addWidget(buildFooter());

    // Installed on the four line edits for Shift+Return, file drags and focus handling in
    // eventFilter. textEdited fires only on user typing, so programmatic setText is not reported.
    for (QLineEdit* field : {static_cast<QLineEdit*>(to_), static_cast<QLineEdit*>(cc_),
                             static_cast<QLineEdit*>(bcc_), subject_}) {
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, &Composer::fieldEdited);
    }
    // The body's textChanged also fires on setPlainText, which is why fieldEdited checks
    // applying_.
    connect(body_, &QPlainTextEdit::textChanged, this, &Composer::fieldEdited);
    connect(body_, &ComposeBodyEdit::sendRequested, this, [this] { send(); });
    connect(body_, &ComposeBodyEdit::filesDropped, this, &Composer::addAttachments);
    // The card is watched only so the preparing cover can follow its resizes.
    card_->installEventFilter(this);

    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Limited to the composer and its children so the shortcut does not fire from other panels
        // in the same window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { send(); });
    }
    setTabOrder(from_, to_);
    setTabOrder(to_, ccBccToggle_);
    setTabOrder(ccBccToggle_, cc_);
    setTabOrder(cc_, bcc_);
    setTabOrder(bcc_, subject_);
    setTabOrder(subject_, body_);
    applyTheme();
}

QWidget* Composer::buildFooter() {
    auto* footer = new QWidget(this);
    footer->setFixedHeight(64);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(12, 10, 18, 14);
    layout->setSpacing(4);
    attach_ = textButton(QStringLiteral("Attach files"), footer);
    attach_->setIcon(makeIcon(IconKind::paperclip, olv_.accent(), 16));
    connect(attach_, &QPushButton::clicked, this, &Composer::pickFiles);
    sendLater_ = textButton(QStringLiteral("Send later"), footer);
    sendLater_->setIcon(makeIcon(IconKind::clock, olv_.accent(), 16));
    connect(sendLater_, &QPushButton::clicked, this, &Composer::openSendLaterMenu);
    send_ = new BusyButton(QStringLiteral("Send"), makeIcon(IconKind::sent, Qt::white, 16), footer);
    send_->setCursor(Qt::PointingHandCursor);
    send_->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    layout->addWidget(attach_);
    layout->addWidget(sendLater_);
    layout->addStretch(1);
    layout->addWidget(send_);
    return footer;
}

void Composer::applyTheme() {
    for (QPushButton* button : {attach_, sendLater_}) {
        if (button) {
            // The icons carry a fixed colour, so they are redrawn on each theme or enabled-state
            // change; disabled buttons get the accent at 45%.
            button->setIcon(
                makeIcon(button == attach_ ? IconKind::paperclip : IconKind::clock,
                         button->isEnabled() ? olv_.accent() : atPercent(olv_.accent(), 45), 16));
        }
    }
    if (preparingSpinner_) {
        preparingSpinner_->setColor(olv_.accent());
    }
    // Captions are found by the composerCaption property rather than kept in members.
    for (QLabel* caption : findChildren<QLabel*>()) {
        if (caption->property("composerCaption").toBool()) {
            applyCaptionColor(olv_, caption);
        }
    }
    QPalette palette = body_->palette();
    palette.setColor(QPalette::Text, olv_.text());
    palette.setColor(QPalette::PlaceholderText, olv_.textTertiary());
    body_->setPalette(palette);
    // The quotation sits in a tinted, rounded box in the secondary text colour.
    const QString quoteStyle =
        QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: none;"
                       " border-left: 3px solid %3; border-radius: 8px; padding: 6px 10px; }")
            .arg(olv_.card().name(QColor::HexArgb), olv_.textSecondary().name(QColor::HexArgb),
                 atPercent(olv_.accent(), 45).name(QColor::HexArgb));
    // Reapplied only when the text differs, since setting a style sheet repolishes the widget and
    // refreshState calls this often.
    if (quotation_->styleSheet() != quoteStyle) {
        quotation_->setStyleSheet(quoteStyle);
    }
}

QLineEdit* Composer::toField() const {
    return to_;
}
QLineEdit* Composer::ccField() const {
    return cc_;
}
QLineEdit* Composer::bccField() const {
    return bcc_;
}
QPushButton* Composer::sendButton() const {
    return send_;
}
QWidget* Composer::fromRow() const {
    return from_;
}

QCoro::Task<> Composer::runPreparation(QPointer<Composer> self) {
    // Static with a QPointer because the composer may be destroyed while preparation awaits a
    // source fetch; nothing is then applied or emitted.
    QCoro::Task<PreparedCompose> prepare = self->session_->prepare();
    const PreparedCompose prepared = co_await std::move(prepare);
    if (!self) {
        co_return;
    }
    self->applyPrepared(prepared);
    Q_EMIT self->prepared();
}

void Composer::applyPrepared(const PreparedCompose& prepared) {
    // applying_ keeps these programmatic writes from counting as edits and restarting the
    // autosave.
    applying_ = true;
    to_->setText(prepared.fields.to);
    cc_->setText(prepared.fields.cc);
    bcc_->setText(prepared.fields.bcc);
    subject_->setText(prepared.fields.subject);
    body_->setPlainText(prepared.fields.body);
    applying_ = false;
    setCcBccShown(prepared.showCcBcc);
    quoteRow_->setVisible(prepared.quotedText.has_value());
    // Each preparation starts with the quotation collapsed; only the row's visibility depends on
    // whether there is one.
    setQuotationShown(false);
    body_->moveCursor(prepared.cursor == PreparedCompose::Cursor::bodyStart ? QTextCursor::Start
                                                                            : QTextCursor::End);
    preparingCover_->hide();
    // The session has left preparing by now, so this re-enables the card's parts; the cover was
    // hidden just above.
    refreshState();
    // A reopened draft always focuses the body, whatever focusBody says. Otherwise a reply, or a
    // new message with To filled, focuses the body, and the rest focus the To field.
    QWidget* first = prepared.focusBody || session_->request().draft ? static_cast<QWidget*>(body_)
                                                                     : static_cast<QWidget*>(to_);
    // The panel gives the keyboard to its child's focus proxy when it appears.
    setFocusProxy(first);
    first->setFocus(Qt::OtherFocusReason);
}

void Composer::refreshState() {
    const MailStore::AccountPtr account = session_->account();
    from_->setVisible(bool(account));
    fromDivider_->setVisible(bool(account));
    from_->setAccount(account ? std::optional<AccountConfig>(*account) : std::nullopt,
                      session_->canChooseAccount(), session_->fromTooltip());
    const bool sending = session_->sending();
    send_->setBusy(sending, QStringLiteral("Sending\u2026"));
    // Send stays enabled while sending. The busy label shows the send in progress, and send()
    // ignores repeat presses.
    send_->setEnabled(!session_->preparing());
    attach_->setEnabled(!sending);
    sendLater_->setEnabled(!sending && !session_->preparing());
    // Tokens are rebuilt only when the list differs.
    if (tokens_->paths() != session_->attachments()) {
        tokens_->setPaths(session_->attachments());
    }
    // Nothing can be typed until the prepared texts are in place (they would replace it).
    for (QWidget* part : card_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (part != preparingCover_) {
            part->setEnabled(!session_->preparing());
        }
    }
    if (session_->preparing()) {
        // Resized to the card each time, since the card may have changed size while the cover was
        // hidden.
        preparingCover_->setGeometry(card_->rect());
        preparingCover_->raise();
        preparingCover_->show();
    }
    applyTheme();
}

void Composer::setCcBccShown(bool shown) {
    ccRow_->setVisible(shown);
    bccRow_->setVisible(shown);
    ccBccToggle_->setText(shown ? QStringLiteral("Hide Cc/Bcc") : QStringLiteral("Cc/Bcc"));
    ccBccToggle_->setAccessibleName(ccBccToggle_->text());
}

void Composer::setQuotationShown(bool shown) {
    if (shown && !quotationFilled_) {
        // Filled on first showing: a long quotation costs nothing until it is looked at.
        quotation_->setPlainText(session_->quotedText().value_or(QString()));
        quotationFilled_ = true;
        // As tall as a short quotation needs, at most 150; longer ones scroll.
        const int lines = quotation_->document()->blockCount();
        // Example: 3 lines at 17 px spacing need 3*17+30 = 81 px; 10 lines need 200 px and are
        // capped at 150. blockCount counts newline-separated lines, so a wrapped line counts once.
        const int needed = lines * quotation_->fontMetrics().lineSpacing() + 30;
        quotation_->setFixedHeight(qMin(kQuotationMaxHeight, needed));
    }
    quotation_->setVisible(shown);
    quoteToggle_->setText(shown ? QStringLiteral("Hide quoted message")
                                : QStringLiteral("Show quoted message"));
    quoteToggle_->setAccessibleName(quoteToggle_->text());
}

void Composer::fieldEdited() {
    if (!applying_) {
        session_->fieldsChanged();
    }
}

QList<RecipientSuggestion> Composer::suggestFor(const QString& token) const {
    // Each query starts the directory, which is also started when a recipient field gains focus.
    // The query is matched against recent recipients together with what the directory knows so
    // far.
    directory_->start();
    return suggestRecipients(token, store_.recentRecipients(), directory_->known());
}

void Composer::addAttachments(const QStringList& paths) {
    session_->addAttachments(paths);
}

void Composer::pickFiles() {
    if (session_->sending()) {
        return;
    }
    // Opened non-modally with open() and deleted when closed. Chosen files arrive through
    // filesSelected and take the same path as dropped files.
    auto* dialog = new QFileDialog(this, QStringLiteral("Attach files"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filesSelected, this, &Composer::addAttachments);
    dialog->open();
}

void Composer::openAccountMenu() {
    // Checked here too, so a reply, a single account or a send in progress opens no menu.
    if (!session_->canChooseAccount()) {
        return;
    }
    const MailStore::AccountPtr current = session_->account();
    const QPoint anchor = from_->mapTo(this, QPoint(16 + 64, from_->height() - 2));
    // The callback may run after the session is gone, hence the QPointer.
    QPointer<ComposeSession> session = session_;
    AccountMenu::open(store_, olv_, this, anchor, current ? current->id : QString(),
                      [session](const QString& id) {
                          if (session) {
                              session->chooseAccount(id);
                          }
                      });
}

void Composer::openSendLaterMenu() {
    if (!session_->sending() && !session_->preparing()) {
        platform::spawn(runSendLaterMenu(this), QStringLiteral("send later menu"));
    }
}

QCoro::Task<> Composer::runSendLaterMenu(QPointer<Composer> self) {
    // The menu is anchored under the Send later button, in window coordinates.
    const QPoint at =
        self->sendLater_->mapTo(self->window(), QPoint(0, self->sendLater_->height()));
    const MenuEntries entries{
        MenuEntry{QStringLiteral("hour"), QStringLiteral("In one hour"), IconKind::clock, {}},
        MenuEntry{
            QStringLiteral("tomorrow"), QStringLiteral("Tomorrow morning"), IconKind::clock, {}},
        MenuEntry{QStringLiteral("monday"),
                  QStringLiteral("Next Monday morning"),
                  IconKind::calendar,
                  {}},
    };
    QCoro::Task<std::optional<QString>> menu = showOlvaneMenu(self, at, entries);
    const std::optional<QString> chosen = co_await std::move(menu);
    // Nothing is sent if the menu is dismissed, or if the composer goes away while the menu is
    // open.
    if (!self || !chosen) {
        co_return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // inOneHour applies only to the "hour" key; any other unknown key returns without sending.
    SendLaterChoice choice = SendLaterChoice::inOneHour;
    if (*chosen == QStringLiteral("tomorrow")) {
        choice = SendLaterChoice::tomorrowMorning;
    } else if (*chosen == QStringLiteral("monday")) {
        choice = SendLaterChoice::nextMondayMorning;
    } else if (*chosen != QStringLiteral("hour")) {
        co_return;
    }
    // send re-checks the sending, preparing and closing guards, since they may have changed while
    // the menu was open.
    self->send(sendLaterTime(choice, now));
}

void Composer::send(std::optional<QDateTime> sendAt) {
    // Checked here as well as in the session so that no coroutine is spawned for a rejected send.
    if (session_->sending() || session_->preparing() || closingInProgress_) {
        return;
    }
    platform::spawn(runSend(this, sendAt), QStringLiteral("send"));
}

QCoro::Task<> Composer::runSend(QPointer<Composer> self, std::optional<QDateTime> sendAt) {
    // The window, store and request are captured before the await, because the composer may be
    // destroyed while the message is queued and the sent toast still needs them.
    QPointer<QWidget> context = self->window();
    QPointer<MailStore> store = &self->store_;
    const ComposeRequest request = self->session_->request();
    self->suggestions_->dismiss();
    QCoro::Task<ComposeSession::SendOutcome> sending = self->session_->send(sendAt);
    const ComposeSession::SendOutcome outcome = co_await std::move(sending);
    if (!outcome.sent) {
        // An empty error text means the session rejected the call silently, so no toast is shown.
        if (!outcome.errorText.isEmpty() && context) {
            showToast(context, outcome.errorText, ToastOptions{{}, true, std::nullopt, {}});
        }
        co_return;
    }
    showSentToast(context, store, outcome, request);
    if (self) {
        self->closePanel();
    }
}

void Composer::requestClose() {
    if (closingInProgress_ || session_->sending() || session_->closing()) {
        return;
    }
    // true: the composer closes its own panel after saving.
    platform::spawn(runClose(this, true), QStringLiteral("composer close"));
}

void Composer::panelDismissed() {
    if (tornDown_ || closingInProgress_ || session_->sending() || session_->closing()) {
        return;
    }
    // The panel is already going away, so runClose saves without closing it again; the tornDown_
    // check skips this during destruction.
    platform::spawn(runClose(this, false), QStringLiteral("composer close"));
}

QCoro::Task<> Composer::runClose(QPointer<Composer> self, bool closePanelAfter) {
    // Set before any await so that repeated close or send requests are ignored meanwhile.
    self->closingInProgress_ = true;
    self->suggestions_->dismiss();
    QPointer<QWidget> context = self->window();
    // Measured before saving, and used only to decide the "Draft saved" toast. saveDraftOnClose
    // also writes a reopened draft that is unchanged, without a toast.
    const bool dirty = !self->session_->preparing() && self->session_->dirty();
    QCoro::Task<> save = self->session_->saveDraftOnClose();
    std::exception_ptr failure;
    try {
        co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // When the save fails, the composer stays open, can be closed again, and shows the error.
        self->closingInProgress_ = false;
        showToast(context, wrenlow::errorText(failure), ToastOptions{{}, true, std::nullopt, {}});
        co_return;
    }
    // Marked closing so the destructor writes no second draft.
    self->session_->setClosing();
    if (dirty && context) {
        showToast(context, QStringLiteral("Draft saved"));
    }
    if (closePanelAfter) {
        self->closePanel();
    }
}

void Composer::closePanel() {
    // Closing is marked and autosave stopped before the closed signal, so nothing saves while the
    // panel is removed. The first available of the close handler, an enclosing ModalLayer and the
    // composer's own window close is used.
    session_->setClosing();
    session_->autosave().cancel();
    Q_EMIT closed();
    if (closeHandler_) {
        closeHandler_();
    } else if (ModalLayer* layer = ModalLayer::enclosing(this)) {
        layer->closeLayer({});
    } else if (isWindow()) {
        close();
    }
}

void Composer::dragEnterEvent(QDragEnterEvent* event) {
    // File drags are refused while a send is in progress; dropEvent relies on the session ignoring
    // additions during a send.
    if (!droppedFilePaths(event->mimeData()).isEmpty() && !session_->sending()) {
        event->acceptProposedAction();
        return;
    }
    QWidget::dragEnterEvent(event);
}

void Composer::dropEvent(QDropEvent* event) {
    const QStringList files = droppedFilePaths(event->mimeData());
    if (!files.isEmpty()) {
        event->acceptProposedAction();
        addAttachments(files);
        return;
    }
    QWidget::dropEvent(event);
}

bool Composer::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the preparing cover over the whole card as it resizes.
    if (watched == card_ && event->type() == QEvent::Resize && preparingCover_->isVisible()) {
        preparingCover_->setGeometry(card_->rect());
    }
    // Everything below applies to the four watched line edits.
    if (watched != card_) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Shift+Return in a line edit sends, as isShiftReturn judges the key, and the key is
            // consumed.
            if (isShiftReturn(static_cast<QKeyEvent*>(event))) {
                send();
                return true;
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // File drags are accepted and consumed here so the line edit does not take them as
            // text; other drags go on to the field.
            if (!droppedFilePaths(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = droppedFilePaths(drop->mimeData());
            if (!files.isEmpty()) {
                drop->acceptProposedAction();
                addAttachments(files);
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            // Focusing a recipient field starts the directory; focusing the subject does not.
            if (watched != subject_) {
                directory_->start();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Composer::event(QEvent* event) {
    // In a drawer Escape asks the composer (which saves) rather than closing the drawer.
    if (handlesEscape_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        // ShortcutOverride is accepted so an enclosing Escape shortcut does not fire. Only the
        // KeyPress then calls requestClose, so one press closes once.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                requestClose();
            }
            return true;
        }
    }
    return QWidget::event(event);
}

void Composer::keyPressEvent(QKeyEvent* event) {
    // Reached for Escape with modifiers, which event() lets through; that key also closes when
    // handlesEscape_ is set.
    if (event->key() == Qt::Key_Escape && handlesEscape_) {
        requestClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace wrenlow::app
