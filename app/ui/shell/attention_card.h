#pragma once

#include <QString>
#include <QWidget>

namespace wrenlow::app {

class LinkButton;
class MailStore;
class Olv;

// A connection problem of one account: a red bar at the leading edge, "<name> can’t connect",
// the error on up to two lines and a "Retry" link that connects the account again.
class AttentionCard : public QWidget {
    Q_OBJECT

public:
    AttentionCard(MailStore& store, const Olv& olv, QString accountId, QWidget* parent = nullptr);

    // The account's display name, else its address, else "Account" when no account has that id.
    static QString nameFor(const MailStore& store, const QString& accountId);
    static QString titleFor(const QString& name);

    const QString& accountId() const { return accountId_; }
    QString title() const { return title_; }
    QString error() const { return error_; }
    // Changes the texts in place.
    void setTexts(const QString& name, const QString& error);

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList errorLines(int width) const;

    MailStore& store_;
    const Olv& olv_;
    QString accountId_;
    QString title_;
    QString error_;
    LinkButton* retry_;
};

} // namespace wrenlow::app
