#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace wrenlow::app {

class ProgressButton;
class ErrorBanner;

// The end of an add-account form: the error banner (hidden without an error) and, right-aligned,
// "Save Anyway" (only after a failed connection test) beside the form's main button.
class FormFooter : public QWidget {
    Q_OBJECT

public:
    FormFooter(const QString& mainLabel, QWidget* parent = nullptr);

    void setError(const QString& error);
    QString error() const;
    // The main button shows `busyLabel` and is disabled while busy; its own label otherwise.
    void setBusy(bool busy, const QString& busyLabel = QString());
    void setSaveAnywayVisible(bool visible);

    ProgressButton* mainButton() const { return main_; }
    QPushButton* saveAnywayButton() const { return saveAnyway_; }
    ErrorBanner* banner() const { return banner_; }

private:
    QString mainLabel_;
    ErrorBanner* banner_;
    QPushButton* saveAnyway_;
    ProgressButton* main_;
};

} // namespace wrenlow::app
