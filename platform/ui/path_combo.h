#pragma once
// The remote path combo: items of a fixed height of 16 pixels, each drawn as its
// text alone, over the background (the selection colour when selected), at the
// item rectangle's top edge and shifted right by an indentation that the owner
// supplies per item, so the deeper a directory, the further right its name.

#include <QComboBox>
#include <functional>

namespace platform::ui {

class PathCombo : public QComboBox {
public:
    static constexpr int kItemHeight = 16;

    explicit PathCombo(QWidget* parent = nullptr);

    // Pixels from the item rectangle's left edge to its text; 0 without a handler.
    std::function<int(PathCombo* sender, int index)> OnIndent;
    // The user picked an item (also the one already shown); not run for changes by program.
    std::function<void(PathCombo* sender)> OnChange;

    int ItemIndent(int index);
    // Draws one item by the rule above.
    void DrawItem(QPainter* painter, const QRect& rect, int index, bool selected,
                  const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform::ui
