#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;

namespace wrenlow::app {

class Olv;
class ToolbarButton;

// The one-line reply at the foot of a conversation: an "Attach files" button, a text field of
// one to six lines ("Reply…") and a send button ("Send (Shift+Enter)"); attached files show
// above as chips that can be removed. Shift+Enter (also on the keypad) sends. The bar only
// collects; whoever owns it sends.
class QuickReplyBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxLines = 6;

    QuickReplyBar(Olv& olv, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QPlainTextEdit* editor() const { return editor_; }

    const QStringList& attachments() const { return attachments_; }
    void addAttachments(const QStringList& paths);
    void removeAttachments(const QStringList& paths);
    void clearAttachments();

    // While sending, a spinner takes the send button's place.
    void setSending(bool sending);
    bool sending() const { return sending_; }

    // What "Attach files" asks for files with (default: the file picker, several files).
    void setFilePicker(std::function<QStringList(QWidget*)> picker);

Q_SIGNALS:
    void sendRequested();
    void attachmentsChanged();
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void pickFiles();
    void fitEditor();
    void rebuildChips();

    Olv& olv_;
    QPlainTextEdit* editor_ = nullptr;
    QWidget* chips_ = nullptr;
    QHBoxLayout* chipsLayout_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QWidget* attach_ = nullptr;
    QWidget* sendButton_ = nullptr;
    QWidget* spinner_ = nullptr;
    QStringList attachments_;
    bool sending_ = false;
    std::function<QStringList(QWidget*)> picker_;
};

} // namespace wrenlow::app
