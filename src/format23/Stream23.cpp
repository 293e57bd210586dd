/*
 * Gives a read cursor over UTF-16 text that is either borrowed from the caller or decoded from a
 * code page 866 file into the stream's own buffer. One of the two Assign methods has to bind the
 * stream first; the reading and position methods raise an error until then. After that they share
 * text_, size_ and position_, whichever source was bound. ReadLine and ReadChars return views into
 * that text without copying, so a view must not be used after the stream is unbound or bound
 * again.
 */
#include "format23/Stream23.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "errors/FileDescriptor.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"

namespace kavrinprt {

namespace {

constexpr size_t kBlockSize = 65536;
constexpr int32_t kInvalidProcedureCall = 87;
constexpr int32_t kOverflow = 6;
// Reported when a file ends before its announced length (it shrank while being read).
constexpr int32_t kInputPastEnd = 62;

// Code page 866, bytes 0x80..0xFF (0x00..0x7F map to themselves).
constexpr char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

}  // namespace

// Must run before a file is decoded, since readTo looks up every byte in table_.
void Stream23::InitCP866ConvRule() {
  for (int b = 0; b < 128; ++b) table_[b] = b;
  for (int b = 128; b < 256; ++b) table_[b] = kCp866High[b - 128];
}

// A size of -1 is the unbound mark that CheckBound tests; 0 would mean a bound but empty text.
void Stream23::Unbind() {
  owned_.clear();
  owned_.shrink_to_fit();
  text_ = nullptr;
  position_ = -1;
  size_ = -1;
  borrowed_ = false;
}

// Nothing is copied: the caller keeps the characters alive and unchanged while the stream is in
// use. The text must not be a view into this stream's own buffer, which is released here.
void Stream23::Assign23Text(std::u16string_view text) {
  Steps::Run([&](Steps& s) {
    s.step = u"Получение адреса строки";
    const char16_t* address = text.data();
    s.step = u"Установка адреса строки";
    owned_ = std::u16string();  // a text read from a file before is released
    text_ = address;
    s.step = u"Получение размера строки";
    if (text.size() > static_cast<size_t>(INT32_MAX))
      Raise(kOverflow, u"Переполнение: строка длиннее " + DecimalText(INT32_MAX) + u" символов");
    size_ = static_cast<int32_t>(text.size());
    position_ = 0;
    s.step = u"Установка флажка";
    borrowed_ = true;
  });
}

// Returns false, with the stream unbound, when a non-empty `head` is given and the decoded file
// does not start with it; only the bytes of the head are read in that case. An empty `head`
// accepts any file. Failures are raised, not returned.
bool Stream23::Assign23File(const std::u16string& path, std::u16string_view head) {
  try {
    return Steps::Run([&](Steps& s) {
      Unbind();
      s.step = u"Подготовка таблицы перекодировки";
      InitCP866ConvRule();
      s.step = u"Открытие файла для чтения";
      std::string name = ToUtf8(path);
      Fd file(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
      if (!file.IsOpen()) RaiseSystemError(u"");
      s.step = u"Получение размера файла";
      struct stat st;
      if (fstat(file.Get(), &st) != 0) RaiseSystemError(u"");
      // Sizes are signed 32-bit: a larger file is refused rather than read in part.
      if (st.st_size > INT32_MAX) {
        errno = EFBIG;
        RaiseSystemError(u"");
      }
      const auto size = static_cast<int32_t>(st.st_size);
      // One character per byte: the head is the first head.size() bytes.
      const auto headSize = static_cast<int32_t>(std::min<size_t>(head.size(), size));
      s.step = u"Резервирование памяти для содержимого файла";
      // With a head to test, room is made for the head alone, so a file that does not match costs
      // no full-size allocation.
      owned_.resize(static_cast<size_t>(head.empty() ? size : headSize));
      s.step = u"Резервирование памяти для буфера чтения";
      // At least one byte, so an empty file still gets a valid buffer, and at most one block, so a
      // small file takes no more than its size.
      size_t bufferSize = std::clamp<size_t>(static_cast<size_t>(size), 1, kBlockSize);
      std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
      s.step = u"Чтение файла блоками";
      int32_t done = 0;
      // Reads and decodes the bytes [done, end) into owned_.
      const auto readTo = [&](int32_t end) {
        // `done` persists between the two calls of this lambda, so the second continues after the
        // head. A 150000-byte file without a head takes blocks of 65536, 65536 and 18928 bytes if
        // every read is full.
        while (done < end) {
          s.step = u"Определение размера блока";
          size_t block = static_cast<size_t>(std::min<int64_t>(end - done, kBlockSize));
          s.step = u"Чтение блока из файла";
          ssize_t got;
          // A read interrupted by a signal has transferred nothing and is simply repeated.
          do {
            got = read(file.Get(), buffer.get(), block);
          } while (got < 0 && errno == EINTR);
          if (got < 0) RaiseSystemError(u"");
          if (got == 0)
            Raise(kInputPastEnd, u"Файл закончился раньше, чем ожидалось: прочитано " +
                                     DecimalText(done) + u" байт из " + DecimalText(size));
          s.step = u"Перекодировка блока";
          char16_t* out = owned_.data() + done;
          for (ssize_t i = 0; i < got; ++i) out[i] = static_cast<char16_t>(table_[buffer[i]]);
          s.step = u"Переход к следующему блоку";
          // Advances by what was really read, not by the block asked for, so short reads leave no
          // gap.
          done += static_cast<int32_t>(got);
        }
      };
      if (!head.empty()) {
        readTo(headSize);
        // A file shorter than the head fails here too: the lengths differ, so the views are
        // unequal.
        if (std::u16string_view(owned_.data(), static_cast<size_t>(headSize)) != head) {
          Unbind();
          return false;
        }
        s.step = u"Резервирование памяти для содержимого файла";
        // Growing the string keeps the decoded head but may move it, which is why text_ is set
        // only after the last resize.
        owned_.resize(static_cast<size_t>(size));
        s.step = u"Чтение файла блоками";
      }
      readTo(size);
      text_ = owned_.data();
      size_ = size;
      position_ = 0;
      borrowed_ = false;
      return true;
    });
  } catch (...) {
    // Frees a partly filled buffer, so a failed load leaves the stream unbound and not holding
    // half a file.
    Unbind();
    throw;
  }
}

void Stream23::CheckBound() const {
  if (size_ < 0) Raise(err::kGeneral, u"Поток не привязан к файлу или строке");
}

bool Stream23::EOS() const {
  CheckBound();
  return position_ >= size_;
}

int32_t Stream23::Position() const {
  CheckBound();
  return position_;
}

void Stream23::SetPosition(int32_t position) {
  CheckBound();
  // A position equal to the size is allowed: it is the end of the stream, where EOS is true.
  if (position > size_ || position < 0)
    Raise(kInvalidProcedureCall, u"Задано положение вне потока");
  position_ = position;
}

int32_t Stream23::Size() const {
  CheckBound();
  return size_;
}

// The line comes back without its line end. CR LF and LF CR count as one end, a lone CR or LF as
// one, so "\n\n" is two empty lines. At the end of the stream the result is also empty, so callers
// need EOS to tell the two apart.
std::u16string_view Stream23::ReadLine() {
  CheckBound();
  const int32_t start = position_;
  int32_t i = start;
  // In blocks up to the first unit that may end the line (both ends are below 14).
  i += static_cast<int32_t>(
      UnitsInRange(std::u16string_view(text_ + i, static_cast<size_t>(size_ - i)), 14, 0x8000));
  while (i < size_ && text_[i] != u'\r' && text_[i] != u'\n') ++i;
  std::u16string_view line(text_ + start, static_cast<size_t>(i - start));
  // Also guards the look at text_[i + 1] below. For "ab\r\ncd", i is 2 and the position becomes 4.
  if (i >= size_ - 1) {
    position_ = size_;  // no line end, or the line end is the last character
  } else {
    char16_t first = text_[i];
    char16_t second = text_[i + 1];
    bool pair = (first == u'\r' && second == u'\n') || (first == u'\n' && second == u'\r');
    position_ = i + 1 + (pair ? 1 : 0);
  }
  return line;
}

std::u16string_view Stream23::ReadChars(int32_t count) {
  CheckBound();
  if (count < 1) return {};
  // Added in 64 bits, since position plus a huge count could overflow int32_t; near the end fewer
  // characters than asked for are returned.
  int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{position_} + count, size_));
  std::u16string_view chars(text_ + position_, static_cast<size_t>(end - position_));
  position_ = end;
  return chars;
}

}  // namespace kavrinprt
