// Reading mail: the conversation transcript (plain, with designed mail as summary cards and as
// pictures, with attachments, with older mail to load), the message view with its
// remote-content banner, the HTML reader, the lightbox, and an unknown conversation.
#include "app/main/wrenlow_app.h"
#include "app/services/html_preview/html_preview_snapshot_cache.h"
#include "app/state/mail_store.h"
#include "app/state/pool_keys.h"
#include "app/theme/olv.h"
#include "app/ui/attachments/lightbox.h"
#include "app/ui/conversation/conversation_view.h"
#include "app/ui/conversation/transcript_view.h"
#include "app/ui/message_view/html_message_reader.h"
#include "app/ui/message_view/message_view.h"
#include "app/ui/widgets/window_context.h"
#include "gallery.h"
#include "host/html_preview_renderer.h"
#include "platform/engine/engine.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace wrenlow;
using namespace wrenlow::app;
using wrenlow::gallery::Scene;
using wrenlow::gallery::SceneContext;
using wrenlow::gallery::SceneRegistration;

namespace {

// Every message not marked mine is sent from kMaya. The conversation key below contains the same
// address after "people:".
const QString kMaya = QStringLiteral("Maya Chen <maya.chen@example.test>");
const QString kMayaThread = QStringLiteral("people:maya.chen@example.test");

// The demo account's own address (its messages are the user's).
QString me() {
    // Builds the user's own name and address from the demo account's address. It is used as From
    // on the user's messages and as To on the others.
    return QStringLiteral("Me <") + QString::fromLatin1(AccountConfig::demoEmail) +
           QLatin1Char('>');
}

QDateTime at(int minute) {
    // Minutes are counted from 30 hours before now. For example, minute 65 is 28 h 55 min ago, and
    // negative minutes reach further back.
    return QDateTime::currentDateTime().addDays(-1).addSecs(qint64(minute) * 60 - 6 * 3600);
}

// Assembles a raw MIME message and appends MIME-Version to the headers. With HTML, the body is
// multipart/alternative with a plain part, then an HTML part, under the boundary "alt". Without
// HTML it is a single text/plain part.
QByteArray part(const QByteArray& headers, const QString& text, const QString& html,
                const QList<std::pair<QString, QByteArray>>& files) {
    QByteArray raw = headers + "MIME-Version: 1.0\r\n";
    QByteArray body;
    if (!html.isEmpty()) {
        body = "Content-Type: multipart/alternative; boundary=alt\r\n\r\n--alt\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
               text.toUtf8() + "\r\n--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
               html.toUtf8() + "\r\n--alt--\r\n";
    } else {
        body = "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text.toUtf8() + "\r\n";
    }
    // Without files, the body's own Content-Type line continues the header block, and its blank
    // line ends the headers.
    if (files.isEmpty()) {
        return raw + body;
    }
    // With files, the outer multipart/mixed type ends the headers. The body becomes the first
    // "mix" part, and each file follows as a base64 attachment part.
    raw += "Content-Type: multipart/mixed; boundary=mix\r\n\r\n--mix\r\n" + body;
    for (const auto& [name, bytes] : files) {
        raw += "--mix\r\nContent-Type: application/octet-stream\r\n"
               "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
               "filename=\"" +
               name.toUtf8() + "\"\r\n\r\n" + bytes.toBase64() + "\r\n";
    }
    return raw + "--mix--\r\n";
}

// Describes one test message. A default-constructed Mail comes from the other person at minute 0,
// with the subject shown. envelopeOnly makes build produce headers alone.
struct Mail {
    Mail() = default;
    Mail(QString id_, bool mine_, QString subject_, int minute_, QString text_, QString html_ = {},
         QList<std::pair<QString, QByteArray>> files_ = {})
        : id(std::move(id_)), mine(mine_), subject(std::move(subject_)), minute(minute_),
          text(std::move(text_)), html(std::move(html_)), files(std::move(files_)) {}

    QString id;
    bool mine = false;
    QString subject = QStringLiteral("Lisbon trip");
    int minute = 0;
    QString text;
    QString html;
    QList<std::pair<QString, QByteArray>> files;
    bool envelopeOnly = false;
};

mail::MessagePtr build(const Mail& m) {
    const QByteArray headers =
        ("From: " + (m.mine ? me() : kMaya) + "\r\nTo: " + (m.mine ? kMaya : me()) +
         "\r\nSubject: " + m.subject + "\r\nDate: " + at(m.minute).toString(Qt::RFC2822Date) +
         "\r\nMessage-ID: <" + m.id + "@gallery.reading>\r\n")
            .toUtf8();
    if (m.envelopeOnly) {
        // The message is headers only, closed by the envelope-only marker header and a blank line;
        // text, html and files are ignored.
        return mail::MimeMessage::parse(headers + mail::kEnvelopeOnlyHeader + ": 1\r\n\r\n");
    }
    return mail::MimeMessage::parse(part(headers, m.text, m.html, m.files));
}

// Seven messages at minutes 0 to 260 under two subjects; three of them, p2, p5 and p7, are the
// user's.
QList<Mail> plainStory() {
    return {
        {QStringLiteral("p1"), false, QStringLiteral("Lisbon trip"), 0,
         QStringLiteral("Hi! I found a lovely place in Alfama for the second week of May. Two "
                        "bedrooms, a terrace with a view of the river, and it's walking distance "
                        "from the tram.\n\nShould I book it before it goes?")},
        {QStringLiteral("p2"), true, QStringLiteral("Lisbon trip"), 30,
         QStringLiteral("That looks perfect. Yes, please book it! I'll sort out the flights "
                        "tonight.")},
        {QStringLiteral("p3"), false, QStringLiteral("Lisbon trip"), 65,
         QStringLiteral("Done! Booked for May 9 to 16. Sending the confirmation in a minute.")},
        {QStringLiteral("p4"), false, QStringLiteral("Flight times"), 120,
         QStringLiteral("Morning flights are cheaper but leave at 6:40. The afternoon one lands "
                        "at 17:20, probably better for us?")},
        {QStringLiteral("p5"), true, QStringLiteral("Flight times"), 150,
         QStringLiteral("Afternoon, definitely. I don't want to start the holiday at 4 am.")},
        {QStringLiteral("p6"), false, QStringLiteral("Lisbon trip"), 200,
         QStringLiteral("Agreed. Also: my cousin recommends a fado place near the cathedral. "
                        "Want me to reserve a table for the Saturday?")},
        {QStringLiteral("p7"), true, QStringLiteral("Lisbon trip"), 260,
         QStringLiteral("Yes please! And let's keep one day free for Sintra.")},
    };
}

QString newsletterHtml() {
    return QStringLiteral(
        "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" "
        "style=\"font-family:Georgia,serif;background:#ffffff\">"
        "<tr><td style=\"background:#0f3d57;color:#fff;padding:26px 32px;font-size:26px\">"
        "The Weekend Table</td></tr>"
        "<tr><td style=\"background:#f4c95d;padding:26px 32px;font-size:19px;color:#2b2b2b\">"
        "Spring menus are here: twelve recipes for long lunches outdoors.</td></tr>"
        "<tr><td style=\"padding:22px 32px;font-size:15px;color:#333;line-height:1.6\">"
        "Asparagus with brown butter, grilled sardines and a lemon tart that keeps for days. "
        "Plus: how to set a table for eight without a fuss.</td></tr></table>");
}

// Three messages. The first has two attachments made of filler bytes of the given sizes. The
// second is HTML-only with an empty text part. The third is one of the user's, with one
// attachment.
QList<Mail> richStory() {
    return {
        {QStringLiteral("r1"),
         false,
         QStringLiteral("Lisbon trip"),
         10,
         QStringLiteral("Here is the booking confirmation and a photo of the terrace."),
         QString(),
         {{QStringLiteral("Booking-confirmation.pdf"), QByteArray(182000, 'x')},
          {QStringLiteral("terrace.jpg"), QByteArray(948000, 'y')}}},
        {QStringLiteral("r2"), false, QStringLiteral("The Weekend Table"), 20, QString(),
         newsletterHtml()},
        {QStringLiteral("r3"),
         true,
         QStringLiteral("Lisbon trip"),
         30,
         QStringLiteral("Lovely! Attached the train times for Sintra."),
         QString(),
         {{QStringLiteral("sintra-trains.xlsx"), QByteArray(24000, 'z')}}},
    };
}

// Puts the messages into the demo account's Inbox, as if they had arrived.
void addToInbox(SceneContext& ctx, const QList<Mail>& mails) {
    // Looks for the demo account's Inbox; if more than one mailbox had that role, the last one
    // would win. Without an Inbox the scene gets no messages.
    MailStore& store = ctx.store();
    const QString account = QString::fromLatin1(AccountConfig::demoId);
    QString key;
    for (const auto& box : store.mailboxesOf(account)) {
        if (box.role == MailboxRole::Inbox) {
            key = poolKeyFor(account, box);
        }
    }
    if (key.isEmpty()) {
        return;
    }
    QList<mail::MessagePtr> pool = store.pool(key);
    // UIDs start at 5000 and rise in list order, and every message is marked seen and put at the
    // front. The last mail in the list therefore ends up first: for plainStory, p1 gets 5000 and
    // p7 gets 5006.
    quint32 uid = 5000;
    for (const Mail& m : mails) {
        const mail::MessagePtr message = build(m);
        message->setUid(uid++);
        message->setSeen(true);
        pool.prepend(message);
    }
    // The pool is replaced in one call, after all the messages have been added.
    store.setPool(key, pool);
}

// The reading pane's surface behind a screen.
class Pane : public QWidget {
public:
    // The content fills the pane with no margins. paintEvent fills the whole pane with the theme's
    // opaque surface before the children paint.
    explicit Pane(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), olvOf(this).surfaceOpaque());
    }
};

// Opens the kMayaThread conversation inside a Pane as the scene's content. flushUpdates is called
// after the view is in the window, and the view is returned for scenes that wait on it.
ConversationView* showConversation(SceneContext& ctx) {
    auto* view = new ConversationView(ctx.store(), ctx.olv(), kMayaThread);
    ctx.setContent(new Pane(view));
    view->flushUpdates();
    return view;
}

// The native side of the preview pictures, in process: the host's own renderer on an engine
// of the scene's.
void servePreviews(SceneContext& ctx, QWidget* owner) {
    // The engine is a child of owner and goes away with the view. The process-wide snapshot cache
    // is pointed at this engine's messenger.
    auto* engine = new platform::Engine(77, nullptr, owner);
    host::registerHtmlPreviewChannel(*engine, owner);
    HtmlPreviewSnapshotCache::instance().setMessenger(engine->appMessenger());
    Q_UNUSED(ctx);
}

QByteArray photo() {
    // Paints a 1200×800 picture: a vertical sky gradient, a hill shape closed along the bottom
    // edge and a disc of radius 70. It is returned as PNG bytes. The painter is ended before the
    // image is encoded.
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(0x7fb2d6));
    sky.setColorAt(0.55, QColor(0xf7d9a6));
    sky.setColorAt(1, QColor(0xe39b61));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2d4a5a));
    QPainterPath hills;
    hills.moveTo(0, 800);
    hills.cubicTo(300, 520, 600, 700, 900, 560);
    hills.cubicTo(1000, 520, 1100, 600, 1200, 580);
    hills.lineTo(1200, 800);
    hills.closeSubpath();
    p.drawPath(hills);
    p.setBrush(QColor(0xfff1c9));
    p.drawEllipse(QPointF(860, 330), 70, 70);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each registration runs at static initialisation. Its lambda runs once per shot, after main has
// tried to settle the store.
const SceneRegistration plain{
    {QStringLiteral("reading"), QStringLiteral("conversation"), [](SceneContext& ctx) {
         addToInbox(ctx, plainStory());
         showConversation(ctx);
     }}};

const SceneRegistration rich{
    {QStringLiteral("reading"), QStringLiteral("conversation-rich"), [](SceneContext& ctx) {
         // The first two plain messages plus the three rich ones, five messages in all.
         QList<Mail> mails = plainStory().mid(0, 2);
         mails += richStory();
         addToInbox(ctx, mails);
         showConversation(ctx);
     }}};

const SceneRegistration previews{
    {QStringLiteral("reading"), QStringLiteral("conversation-previews"), [](SceneContext& ctx) {
         QList<Mail> mails = plainStory().mid(0, 2);
         mails += richStory();
         addToInbox(ctx, mails);
         // The preview mode is set on the store before the view exists. The wait ends when the
         // first preview picture arrives or after 20 s. Its result is ignored, so the shot is
         // taken either way.
         ctx.store().setHtmlBubbleMode(HtmlBubbleMode::htmlPreview);
         ConversationView* view = showConversation(ctx);
         servePreviews(ctx, view);
         ctx.waitUntil([view] { return view->transcript()->previewPictures() > 0; }, 20000);
     }}};

const SceneRegistration older{
    {QStringLiteral("reading"), QStringLiteral("conversation-older"), [](SceneContext& ctx) {
         // Five earlier notes at minutes -300 to -296, then the seven plain messages, then four
         // newer ones at 300, 305, 310 and 315. The newer ones alternate, starting with the other
         // person, for 16 messages in all.
         QList<Mail> mails;
         for (int i = 0; i < 5; ++i) {
             Mail m;
             m.id = QStringLiteral("o%1").arg(i);
             m.minute = -300 + i;
             m.text = QStringLiteral("An earlier note about the trip.");
             mails.append(m);
         }
         mails += plainStory();
         for (int i = 0; i < 4; ++i) {
             Mail m;
             m.id = QStringLiteral("n%1").arg(i);
             m.minute = 300 + i * 5;
             m.mine = i % 2 == 1;
             m.text = i % 2 ? QStringLiteral("Sounds good.")
                            : QStringLiteral("One more thing about the plans for Saturday.");
             mails.append(m);
         }
         addToInbox(ctx, mails);
         // Scrolled to the top of the ten newest: the control that loads the older ones.
         ConversationView* view = showConversation(ctx);
         view->transcript()->verticalScrollBar()->setValue(0);
     }}};

const SceneRegistration unavailable{
    {QStringLiteral("reading"),
     QStringLiteral("unavailable"),
     [](SceneContext& ctx) {
         // The conversation key names an address with no messages in the store. This scene has a
         // single width of 900 per theme.
         ctx.setContent(new Pane(new ConversationView(
             ctx.store(), ctx.olv(), QStringLiteral("people:nobody@example.test"))));
     },
     {900}}};

// One newsletter message with HTML, a remote image and a PDF attachment. From and List-Unsubscribe
// are set after parsing, replacing the From that build wrote.
mail::MessagePtr newsletter() {
    Mail m;
    m.id = QStringLiteral("nl");
    m.subject = QStringLiteral("Spring menus are here");
    m.html = newsletterHtml() +
             QStringLiteral("<p style=\"padding:0 32px\"><img width=\"536\" height=\"120\" "
                            "src=\"https://cdn.weekendtable.example/hero.jpg\"></p>");
    m.files = {{QStringLiteral("recipes.pdf"), QByteArray(320000, 'p')}};
    mail::MessagePtr message = build(m);
    message->setHeader("From", "The Weekend Table <hello@weekendtable.example>");
    message->setHeader("List-Unsubscribe", "<https://weekendtable.example/unsubscribe>");
    return message;
}

const SceneRegistration message{
    {QStringLiteral("reading"), QStringLiteral("message-remote-blocked"), [](SceneContext& ctx) {
         // Waits up to 20 s for the view to report that it has rendered; the close callback does
         // nothing.
         auto* view = new MessageView(ctx.store(), ctx.olv(), newsletter(), [] {});
         ctx.setContent(new Pane(view));
         ctx.waitUntil([view] { return view->rendered(); }, 20000);
     }}};

// The reader as the shell frames it: over the conversation, inset 34, rounded 18.
class ReaderStage : public QWidget {
public:
    // Both widgets become children of the stage. The reader is parented second, so it stacks above
    // the conversation.
    ReaderStage(QWidget* behind, QWidget* reader) : behind_(behind), reader_(reader) {
        behind->setParent(this);
        reader->setParent(this);
    }

protected:
    // Lays out on every resize. The conversation fills the stage, and the reader takes the stage
    // inset by 34 on each side. Its height is the preferredHeight property clamped between 320 and
    // the inset height, centred vertically. For example, a 1280×900 stage gives 1212×832, and a
    // preferred height of 500 puts the reader at y = 34 + 166 = 200. A mask with radius 18 rounds
    // the reader's corners.
    void resizeEvent(QResizeEvent*) override {
        behind_->setGeometry(rect());
        const QRect surface = rect().adjusted(34, 34, -34, -34);
        const int height =
            std::clamp(int(reader_->property("preferredHeight").toDouble()), 320, surface.height());
        reader_->setGeometry(surface.left(), surface.top() + (surface.height() - height) / 2,
                             surface.width(), height);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, reader_->width(), reader_->height()), 18, 18);
        reader_->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }

private:
    QWidget* behind_;
    QWidget* reader_;
};

class Scrim : public QWidget {
public:
    explicit Scrim(QWidget* parent) : QWidget(parent) {
        // Mouse events pass through to the conversation underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 97)); // black at 38 %
    }
};

const SceneRegistration reader{
    {QStringLiteral("reading"),
     QStringLiteral("html-reader"),
     [](SceneContext& ctx) {
         QList<Mail> mails = plainStory().mid(0, 2);
         mails += richStory();
         addToInbox(ctx, mails);
         auto* conversation = new ConversationView(ctx.store(), ctx.olv(), kMayaThread);
         auto* behind = new Pane(conversation);
         auto* readerView = new HtmlMessageReader(ctx.store(), ctx.olv(), newsletter(), [] {});
         auto* stage = new ReaderStage(behind, readerView);
         // The scrim is a child of the Pane behind, so it tints only the conversation, and the
         // reader stays above it.
         auto* scrim = new Scrim(behind);
         ctx.setContent(stage);
         conversation->flushUpdates();
         scrim->setGeometry(behind->rect());
         scrim->raise();
         // First it waits for the message to render, then up to 5 s for preferredHeight to change
         // from 360.
         ctx.waitUntil([readerView] { return readerView->messageView()->rendered(); }, 20000);
         ctx.waitUntil([readerView] { return readerView->preferredHeight() != 360; }, 5000);
         // Growing and shrinking the stage by one pixel makes resizeEvent run again with the new
         // preferred height. The scrim is then sized again to match.
         stage->resize(stage->size() + QSize(0, 1));
         stage->resize(stage->size() - QSize(0, 1));
         scrim->setGeometry(behind->rect());
     },
     {1280, 900}}};

const SceneRegistration lightbox{
    {QStringLiteral("reading"), QStringLiteral("lightbox"), [](SceneContext& ctx) {
         // The backdrop is the scene's content. The lightbox is its child and covers it, showing
         // the photo bytes, with a close callback that does nothing.
         QWidget* backdrop = ctx.backdrop();
         ctx.setContent(backdrop);
         auto* box = new Lightbox(
             ctx.olv(), QStringLiteral("terrace.jpg"), photo(), [] {}, backdrop);
         box->setGeometry(backdrop->rect());
         box->show();
     }}};

} // namespace
