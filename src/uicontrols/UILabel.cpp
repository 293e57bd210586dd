/*
 * Draws a caption as wrapped lines inside the border, with optional background and frame. Each
 * setter stores its value and schedules a repaint; nothing is laid out until a paint or a caller
 * asks for the lines. DrawnLines does the wrapping and decides what fits, and painting uses that
 * same list, so what callers read and what appears on screen agree. Both take their area from
 * TextRect, which depends on the border and appearance settings.
 */
#include "uicontrols/UILabel.h"

#include <qdrawutil.h>
#include <QPainter>
#include <QTextLayout>

#include "uicontrols/UIControls.h"

namespace kavrinprt {

UILabel::UILabel(QWidget* parent) : QWidget(parent) {
  // The colours are copied from the palette once; a later palette change does not alter them.
  foreColor_ = palette().color(QPalette::WindowText);
  backColor_ = palette().color(QPalette::Window);
  // Qt must not erase the background first, or the transparent style would cover what lies behind
  // the label.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
}

void UILabel::Caption(std::u16string_view caption) {
  caption_ = caption;
  update();
}

void UILabel::Alignment(int32_t alignment) {
  alignment_ = alignment;
  update();
}

void UILabel::Appearance(int16_t appearance) {
  appearance_ = appearance;
  update();
}

void UILabel::BackStyle(int16_t style) {
  backStyle_ = style;
  update();
}

void UILabel::BorderStyle(int16_t style) {
  borderStyle_ = style;
  update();
}

void UILabel::ForeColor(const QColor& color) {
  foreColor_ = color;
  update();
}

void UILabel::BackColor(const QColor& color) {
  backColor_ = color;
  update();
}

QRect UILabel::TextRect() const {
  // The inset equals the thickness paintEvent draws: 2 for the shaded panel, 1 for the plain
  // rectangle.
  const int border = borderStyle_ == 0 ? 0 : (appearance_ == 1 ? 2 : 1);
  return rect().adjusted(border, border, -border, -border);
}

QStringList UILabel::DrawnLines() const {
  QString text = ToQString(caption_);
  // Pairs go first; otherwise the next replacement would turn each CR LF into two line breaks and
  // add a blank line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  const QRect area = TextRect();
  const QFontMetrics metrics(font());
  QStringList lines;
  int bottom = area.top();
  QTextOption option;
  // Edit-control breaking: at word boundaries, and inside a word longer than the line.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split(QChar('\n'))) {
    QTextLayout layout(paragraph, font());
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList wrapped;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // A label narrower than its borders has a zero or negative text width; the layout still gets
      // at least 1.
      line.setLineWidth(std::max(area.width(), 1));
      wrapped << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // A paragraph takes at least one line, so blank lines in the caption keep their height.
    if (wrapped.isEmpty()) wrapped << QString();
    for (const QString& line : wrapped) {
      // A line that fits only partly is not drawn, nor anything below it.
      if (bottom + metrics.height() > area.bottom() + 1) return lines;
      lines << line;
      // Here bottom is the top of the next line. With an area 30 high and a height and spacing of
      // 14, lines start at 0 and 14; a third would end at 42 and is dropped.
      bottom += metrics.lineSpacing();
    }
  }
  return lines;
}

void UILabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (backStyle_ != 0) painter.fillRect(rect(), backColor_);
  if (borderStyle_ != 0) {
    if (appearance_ == 1) {
      qDrawShadePanel(&painter, rect(), palette(), true, 2);
    } else {
      painter.setPen(foreColor_);
      // A one-pixel pen draws one pixel beyond the rectangle's width and height, so the size is
      // reduced to keep the right and bottom edges inside.
      painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }
  // In the transparent style pixels of BackColor are see-through: text of that colour
  // leaves nothing on the screen.
  if (backStyle_ == 0 && foreColor_ == backColor_) return;
  const QRect area = TextRect();
  const QFontMetrics metrics(font());
  painter.setFont(font());
  painter.setPen(foreColor_);
  painter.setClipRect(area);
  int y = area.top();
  for (const QString& line : DrawnLines()) {
    const int width = metrics.horizontalAdvance(line);
    int x = area.left();
    if (alignment_ == 2) x = area.left() + (area.width() - width) / 2;
    // QRect::right is the last pixel inside the area, hence the added 1 to reach its outer edge.
    if (alignment_ == 1) x = area.right() + 1 - width;
    // drawText at a point never treats "&" as a mnemonic.
    painter.drawText(QPoint(x, y + metrics.ascent()), line);
    y += metrics.lineSpacing();
  }
}

}  // namespace kavrinprt
