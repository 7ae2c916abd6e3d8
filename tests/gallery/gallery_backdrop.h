#pragma once

#include <QWidget>

namespace wrenlow::gallery {

// What stands behind a floating control in a scene: the theme's window gradient, a sidebar
// column and a content panel with lines of text, painted from the window's tokens.
class GalleryBackdrop : public QWidget {
public:
    // Without `rows` the content panel is left empty for the scene's own widgets.
    explicit GalleryBackdrop(bool rows = true, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool rows_;
};

} // namespace wrenlow::gallery
