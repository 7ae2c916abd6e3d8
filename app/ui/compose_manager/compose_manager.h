#pragma once

#include "app/state/mail_store.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace wrenlow::app {

class ComposeQueueItem;
class EmptyState;
class Olv;

// A section switch of the compose manager: its label and, beside it, the count.
class ComposeSectionButton : public QAbstractButton {
    Q_OBJECT

public:
    ComposeSectionButton(Olv& olv, QString label, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Olv& olv_;
    QString label_;
    int count_ = 0;
    bool hovered_ = false;
};

// "Drafts & Outbox": the saved drafts and the messages waiting to be sent. A draft reopens in
// the composer; a failed message is retried with a click; any entry can be removed.
class ComposeManager : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* draftsSection = "drafts";
    static constexpr const char* outboxSection = "outbox";

    ComposeManager(MailStore& store, Olv& olv, QString section, QWidget* parent = nullptr);

    const QString& section() const { return section_; }
    void showSection(const QString& section);
    // The rows of the shown section, top to bottom.
    QList<ComposeQueueItem*> rows() const;
    ComposeSectionButton* draftsButton() const { return draftsButton_; }
    ComposeSectionButton* outboxButton() const { return outboxButton_; }
    // The empty text of the shown section when it is empty, else null.
    QWidget* emptyState() const;
    void setCloseHandler(std::function<void()> close) { closeHandler_ = std::move(close); }
    // Runs a pending update now (tests).
    void refresh();

Q_SIGNALS:
    void closed();

private:
    void sync();
    void syncRows(QVBoxLayout* layout, QHash<QString, ComposeQueueItem*>& rows,
                  const QStringList& order,
                  const std::function<ComposeQueueItem*(const QString&)>& make);
    void openDraft(const QString& id);
    void closePanel();

    QPointer<MailStore> store_;
    Olv& olv_;
    QString section_;
    std::function<void()> closeHandler_;
    ComposeSectionButton* draftsButton_;
    ComposeSectionButton* outboxButton_;
    QScrollArea* scroll_;
    QWidget* draftsList_;
    QWidget* outboxList_;
    QVBoxLayout* draftsLayout_;
    QVBoxLayout* outboxLayout_;
    EmptyState* draftsEmpty_;
    EmptyState* outboxEmpty_;
    QHash<QString, ComposeQueueItem*> draftRows_;
    QHash<QString, ComposeQueueItem*> outboxRows_;
    QHash<QString, QString> outboxTitles_; // outbox id -> decoded subject
    QTimer due_;                           // a scheduled message becomes due
};

} // namespace wrenlow::app
