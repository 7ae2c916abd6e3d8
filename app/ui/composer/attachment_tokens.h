#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

namespace wrenlow::app {

class Olv;

// The attachments as tokens (file name with a remove button), wrapped onto as many lines as
// they need.
class AttachmentTokens : public QWidget {
    Q_OBJECT

public:
    AttachmentTokens(Olv& olv, QWidget* parent = nullptr);

    // Shows these files; tokens of files already shown stay as they are.
    void setPaths(const QStringList& paths);
    const QStringList& paths() const { return paths_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

Q_SIGNALS:
    void removeRequested(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool apply) const;

    Olv& olv_;
    QStringList paths_;
    QList<QWidget*> tokens_;
};

} // namespace wrenlow::app
