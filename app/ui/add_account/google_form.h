#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace wrenlow::app {

class FormFooter;
class FormRow;

// The Google step: with a configured client, a note, an optional name and "Advanced: use a
// different OAuth client"; without one (or with the advanced part open), the address and name
// and the Google OAuth client's ID and secret with a note on making one. "Continue with
// Google" at the end.
class GoogleForm : public QWidget {
    Q_OBJECT

public:
    explicit GoogleForm(QWidget* parent = nullptr);

    // The client read when the sheet opened; it counts as configured when its ID is not empty.
    void setClient(const QString& clientId, const QString& clientSecret);
    bool configured() const { return configured_; }
    void openAdvanced();
    bool advancedShown() const;

    QString email() const;
    QString name() const;
    QString clientId() const;
    QString clientSecret() const;
    FormFooter* footer() const { return footer_; }
    QPushButton* advancedButton() const { return advancedButton_; }

Q_SIGNALS:
    void continueRequested();

private:
    void arrange();

    bool configured_ = false;
    bool advancedOpen_ = false;
    QWidget* simple_;
    QWidget* advanced_;
    FormRow* simpleName_;
    FormRow* email_;
    FormRow* name_;
    FormRow* clientId_;
    FormRow* clientSecret_;
    FormFooter* footer_;
    QPushButton* advancedButton_;
};

} // namespace wrenlow::app
