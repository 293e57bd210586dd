#pragma once
// The component's own text label: Unicode text drawn word-wrapped inside its rectangle from
// the top, no "&" mnemonic, on an opaque or transparent background.
#include <QColor>
#include <QWidget>

#include <cstdint>
#include <string>

namespace kavrinprt {

class UILabel : public QWidget {
  Q_OBJECT

 public:
  explicit UILabel(QWidget* parent = nullptr);

  const std::u16string& Caption() const { return caption_; }
  void Caption(std::u16string_view caption);
  // 0 left, 1 right, 2 centred.
  int32_t Alignment() const { return alignment_; }
  void Alignment(int32_t alignment);
  // 0 flat, 1 three-dimensional (the look of a single-line border).
  int16_t Appearance() const { return appearance_; }
  void Appearance(int16_t appearance);
  // 0 transparent: only the text covers what lies behind the label; 1 opaque.
  int16_t BackStyle() const { return backStyle_; }
  void BackStyle(int16_t style);
  // 0 none, 1 single line.
  int16_t BorderStyle() const { return borderStyle_; }
  void BorderStyle(int16_t style);
  QColor ForeColor() const { return foreColor_; }
  void ForeColor(const QColor& color);
  QColor BackColor() const { return backColor_; }
  void BackColor(const QColor& color);

  // The text lines as drawn in the current size (wrapped; a line that fits only partly is
  // left out), for the host's layout and for checks.
  QStringList DrawnLines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect TextRect() const;

  std::u16string caption_ = u"Caption";
  int32_t alignment_ = 0;
  int16_t appearance_ = 1;
  int16_t backStyle_ = 0;
  int16_t borderStyle_ = 0;
  QColor foreColor_;
  QColor backColor_;
};

}  // namespace kavrinprt
