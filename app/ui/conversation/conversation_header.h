#pragma once

#include <QWidget>
#include <functional>

namespace wrenlow::app {

class Olv;
class ToolbarButton;

// The conversation's header (52 high): "Back" in compact layouts, the title and its counts,
// then Flag or Unflag, Archive, Delete, Reply, Reply all and Forward.
class ConversationHeader : public QWidget {
    Q_OBJECT

public:
    enum class Action { back, flag, archive, remove, reply, replyAll, forward };

    ConversationHeader(Olv& olv, bool compact, std::function<void(Action)> onAction,
                       QWidget* parent = nullptr);

    void setContent(const QString& title, const QString& counts, bool flagged);
    const QString& title() const { return title_; }
    const QString& counts() const { return counts_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Olv& olv_;
    QWidget* textArea_ = nullptr;
    QString title_;
    QString counts_;
    ToolbarButton* flag_ = nullptr;
    ToolbarButton* unflag_ = nullptr;
};

// "3 messages · 2 participants · 2 subjects" (singular only for 1; subjects only from two).
QString conversationCounts(int messages, int participants, int subjects);

} // namespace wrenlow::app
