#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QVariantAnimation;

namespace wrenlow::app {

class MailStore;
class Olv;
class SettingsPage;
class SettingsRail;
class SettingsTopBar;

struct SettingsSheetOptions {
    // Closes whatever shows the sheet (the settings window hides; an overlay or drawer closes).
    std::function<void()> close;
    // Shown as the settings window's own content.
    bool nativeSettingsHost = false;
    // Shown in the bottom drawer of a narrow window.
    bool drawer = false;
    // The page shown first ("general" when none or unknown).
    std::optional<QString> page;
};

// The six settings pages with their navigation: a side rail from 600 wide (with window dots
// when shown as an overlay of the main window), a top bar with tabs below. Switching pages
// cross-fades over 120 ms. Every control writes through the window's store.
class SettingsSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int crossFadeMs = 120;

    SettingsSheet(MailStore& store, Olv& olv, SettingsSheetOptions options,
                  QWidget* parent = nullptr);
    ~SettingsSheet() override;

    // Shows a page by key; unknown keys are ignored.
    void showPage(const QString& key);
    QString currentPage() const { return current_; }
    SettingsPage* page(const QString& key) const { return pages_.value(key); }
    // Whether the side rail shows (else the top bar).
    bool usesRail() const;
    SettingsRail* rail() const { return rail_; }
    SettingsTopBar* topBar() const { return topBar_; }
    const SettingsSheetOptions& options() const { return options_; }
    // Replaces the close action (a sheet made before the layer it is shown in).
    void setCloseAction(std::function<void()> close) { options_.close = std::move(close); }
    void close();

Q_SIGNALS:
    void pageChanged(const QString& key);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void arrange();
    void crossFade();

    MailStore& store_;
    SettingsSheetOptions options_;
    SettingsRail* rail_;
    SettingsTopBar* topBar_;
    QStackedWidget* stack_;
    QMap<QString, SettingsPage*> pages_;
    QString current_;
    QLabel* fade_;
    QVariantAnimation* fadeAnimation_;
};

} // namespace wrenlow::app
