/*
 * Draws the popup's rows and the closed box through the same DrawItem, so an item looks alike in
 * both. The delegate forwards the view's paint and size requests to the combo, and paintEvent does
 * the same for the chosen item. The indentation is asked from OnIndent each time and not stored,
 * so the handler runs during painting and must be able to answer for any row.
 */
#include "platform/ui/path_combo.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace platform::ui {

namespace {

class PathItemDelegate : public QStyledItemDelegate {
public:
    // The combo is also the delegate's parent, so the pointer stays valid as long as the delegate
    // is in use.
    explicit PathItemDelegate(PathCombo* combo) : QStyledItemDelegate(combo), combo_(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        combo_->DrawItem(painter, option.rect, index.row(), option.state & QStyle::State_Selected,
                         option.palette);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The indentation counts towards the width, with 4 pixels to spare: indented by 20, a text
        // of 60 asks for 84.
        const int text = option.fontMetrics.horizontalAdvance(index.data().toString());
        return QSize(combo_->ItemIndent(index.row()) + text + 4, PathCombo::kItemHeight);
    }

private:
    PathCombo* combo_;
};

} // namespace

PathCombo::PathCombo(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new PathItemDelegate(this));
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this] {
        if (OnChange) OnChange(this);
    });
}

int PathCombo::ItemIndent(int index) {
    return OnIndent ? OnIndent(this, index) : 0;
}

void PathCombo::DrawItem(QPainter* painter, const QRect& rect, int index, bool selected,
                         const QPalette& palette) {
    // The view's painter is shared between rows, so the pen and font set here must not leak out.
    painter->save();
    painter->fillRect(rect, palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(font());
    QRect text(rect);
    text.setLeft(rect.left() + ItemIndent(index));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, itemText(index));
    painter->restore();
}

void PathCombo::paintEvent(QPaintEvent* event) {
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    // The box shows the chosen item drawn like the list's items.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws only the frame and arrow; DrawItem adds the text afterwards.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // With nothing chosen the index is -1 and the box stays empty.
    if (currentIndex() < 0) return;
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    DrawItem(&painter, field, currentIndex(), hasFocus(), option.palette);
}

} // namespace platform::ui
