#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace wrenlow::app {

class SettingsCard;

// A titled card of sender addresses, sorted, each with the same description and one button
// ("Remove", "Unblock"). Hidden while empty. Rows are kept per address and only added or
// removed as the set changes.
class SenderList : public QWidget {
    Q_OBJECT

public:
    SenderList(QString sectionTitle, QString rowDescription, QString buttonLabel,
               std::function<void(const QString& address)> action, QWidget* parent = nullptr);

    void setSenders(const QSet<QString>& senders);
    QStringList senders() const { return rows_.keys(); }
    // The row of an address (named by it), or null.
    QWidget* rowFor(const QString& address) const { return rows_.value(address); }

private:
    QWidget* makeRow(const QString& address);

    QString rowDescription_;
    QString buttonLabel_;
    std::function<void(const QString&)> action_;
    SettingsCard* card_;
    QMap<QString, QWidget*> rows_; // sorted by address
};

} // namespace wrenlow::app
