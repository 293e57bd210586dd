#pragma once
// The character stream over format-2/3 data: a caller's UTF-16 string read in place, or a
// data file decoded from code page 866 at bind time. After binding, reading is plain
// character indexing.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrinprt {

class Stream23 {
 public:
  Stream23() = default;
  Stream23(const Stream23&) = delete;
  Stream23& operator=(const Stream23&) = delete;

  // Fills the byte → character table with code page 866.
  void InitCP866ConvRule();
  // Binds the stream to the caller's text without copying it: the caller keeps the text
  // alive and unchanged while the stream is in use.
  void Assign23Text(std::u16string_view text);
  // Reads the whole file, decoded from code page 866, into a text the stream owns. A file
  // above the signed 32-bit size is refused; a file that yields fewer bytes than its
  // length fails. A failure leaves the stream unbound.
  // With `head`, the file's first characters are read first: a file that does not begin with
  // `head` is read no further and leaves the stream unbound (false), so that a large file of
  // another kind costs no more than its head.
  bool Assign23File(const std::u16string& path, std::u16string_view head = {});

  // The reading members raise 0x80040001 "Поток не привязан к файлу или строке" on an
  // unbound stream.
  bool EOS() const;
  int32_t Position() const;
  // Raises 87 "Задано положение вне потока" above Size() (and below 0).
  void SetPosition(int32_t position);
  int32_t Size() const;
  // The next line without its line end (CR, LF, CR LF or LF CR). The view stays valid
  // while the stream is bound.
  std::u16string_view ReadLine();
  // Up to `count` characters from the position; the position advances by `count`,
  // clamped to the size. A count below 1 gives "".
  std::u16string_view ReadChars(int32_t count);

 private:
  void CheckBound() const;
  void Unbind();

  std::array<int32_t, 256> table_{};
  std::u16string owned_;
  const char16_t* text_ = nullptr;
  int32_t position_ = -1;
  int32_t size_ = -1;
  bool borrowed_ = false;
};

}  // namespace kavrinprt
