#pragma once

#include "app/state/mail_store.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace wrenlow::app {

// One address a recipient field can offer.
struct RecipientSuggestion {
    QString email;
    QString name; // empty when none is known
    bool operator==(const RecipientSuggestion&) const = default;
};

// Up to `limit` suggestions for a token (already trimmed and lower-cased): first the recent
// recipients that contain it, most recent first; then the addresses of loaded mail whose
// address or name contains it, most frequent first. Each address once; nothing for an empty
// token.
QList<RecipientSuggestion> suggestRecipients(const QString& token, const QStringList& recent,
                                             const QList<RecipientSuggestion>& known,
                                             int limit = 6);

// The addresses of the mail the store has loaded (senders and recipients), gathered a slice at
// a time on the event loop so that typing never waits for it, ranked by how often they occur.
// The window's own accounts are left out.
class RecipientDirectory : public QObject {
    Q_OBJECT

public:
    explicit RecipientDirectory(MailStore& store, QObject* parent = nullptr);

    // Starts gathering (once); later calls do nothing.
    void start();
    bool ready() const { return ready_; }
    // The addresses gathered so far, most frequent first.
    QList<RecipientSuggestion> known() const;

Q_SIGNALS:
    void grown();

private:
    void step();

    struct Entry {
        QString name;
        int count = 0;
    };

    QPointer<MailStore> store_;
    QList<mail::MessagePtr> pending_;
    qsizetype next_ = 0;
    QHash<QString, Entry> byEmail_; // lower-cased address
    QSet<QString> own_;
    mutable std::optional<QList<RecipientSuggestion>> sorted_; // known(), kept until it grows
    QTimer slice_;
    bool started_ = false;
    bool ready_ = false;
};

} // namespace wrenlow::app
