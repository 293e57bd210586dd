#include "G4.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "Template.h"

namespace morvapdoc {
namespace {

// ---- The code tables of ITU-T T.4, written as bit strings

constexpr std::string_view kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

constexpr std::string_view kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes for 64, 128, ... 1728.
constexpr std::string_view kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

constexpr std::string_view kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Make-up codes of both colours for 1792, 1856, ... 2560.
constexpr std::string_view kSharedMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

struct Code {
  uint32_t bits = 0;
  int length = 0;
};

constexpr Code Parse(std::string_view text) {
  Code c;
  for (char ch : text) c.bits = c.bits << 1 | (ch == '1'), ++c.length;
  return c;
}

// The codes of one colour: runs 0..63, then make-up runs 64, 128, ... 2560.
struct RunCodes {
  std::array<Code, 64> terminating;
  std::array<Code, 40> makeup;
};

constexpr RunCodes Codes(const std::string_view (&terminating)[64],
                         const std::string_view (&makeup)[27]) {
  RunCodes r;
  for (int i = 0; i < 64; ++i) r.terminating[i] = Parse(terminating[i]);
  for (int i = 0; i < 27; ++i) r.makeup[i] = Parse(makeup[i]);
  for (int i = 0; i < 13; ++i) r.makeup[27 + i] = Parse(kSharedMakeup[i]);
  return r;
}

constexpr RunCodes kWhite = Codes(kWhiteTerminating, kWhiteMakeup);
constexpr RunCodes kBlack = Codes(kBlackTerminating, kBlackMakeup);

constexpr Code kPass{0b0001, 4}, kHorizontal{0b001, 3}, kEol{0b000000000001, 12};
// Vertical modes by b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
constexpr Code kVertical[7] = {{0b0000011, 7}, {0b000011, 6}, {0b011, 3},    {0b1, 1},
                               {0b010, 3},     {0b000010, 6}, {0b0000010, 7}};

// Bits appended MSB first to `out`, 32 at a time into room made ahead (Room), so that no
// single code checks the vector's size.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Room for `bytes` more bytes of code.
  void Room(size_t bytes) {
    if (out_.size() < used_ + bytes + 8) out_.resize(std::max(out_.size() * 2, used_ + bytes + 8));
  }
  void Put(Code c) {  // c.length <= 24, count_ < 32 before and after
    acc_ = acc_ << c.length | c.bits;
    count_ += c.length;
    if (count_ >= 32) {
      count_ -= 32;
      const auto word = static_cast<uint32_t>(acc_ >> count_);
      uint8_t* p = out_.data() + used_;
      p[0] = static_cast<uint8_t>(word >> 24), p[1] = static_cast<uint8_t>(word >> 16);
      p[2] = static_cast<uint8_t>(word >> 8), p[3] = static_cast<uint8_t>(word);
      used_ += 4;
    }
  }
  // Appends `bits` bits of `from` starting at bit `at`.
  void Copy(const std::vector<uint8_t>& from, size_t at, size_t bits) {
    Room(bits / 8 + 8);
    while (bits > 0) {
      const int n = static_cast<int>(std::min<size_t>(bits, 24));
      const size_t byte = at >> 3;
      uint32_t word = 0;
      if (byte + 4 <= from.size()) {
        word = uint32_t{from[byte]} << 24 | uint32_t{from[byte + 1]} << 16 |
               uint32_t{from[byte + 2]} << 8 | from[byte + 3];
      } else {
        for (size_t k = 0; k < 4; ++k)
          word = word << 8 | (byte + k < from.size() ? from[byte + k] : 0);
      }
      Put({(word << (at & 7)) >> (32 - n), n});
      at += static_cast<size_t>(n), bits -= static_cast<size_t>(n);
    }
  }
  size_t Bits() const { return used_ * 8 + static_cast<size_t>(count_); }
  // Pads the last byte with zero bits and leaves `out` holding exactly the code.
  void Flush() {
    Room(8);
    for (; count_ >= 8; used_++) out_[used_] = static_cast<uint8_t>(acc_ >> (count_ -= 8));
    if (count_ > 0) out_[used_++] = static_cast<uint8_t>(acc_ << (8 - count_));
    count_ = 0;
    out_.resize(used_);
  }

 private:
  std::vector<uint8_t>& out_;
  size_t used_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// The changing elements of a row: the dots whose colour differs from the dot before (white
// before the first), in order, followed by `width` three times as the end marks.
size_t FindChanges(const uint8_t* row, int width, std::vector<int>& changes) {
  // Room for a change at every dot and the marks, made once per thread and width.
  if (changes.size() < static_cast<size_t>(width) + 3)
    changes.resize(static_cast<size_t>(width) + 3);
  int* out = changes.data();
  const size_t bytes = static_cast<size_t>(width + 7) >> 3;
  uint64_t carry = 0;
  for (size_t at = 0; at < bytes; at += 8) {
    uint64_t v = 0;
    if (at + 8 <= bytes) {
      std::memcpy(&v, row + at, sizeof v);
      v = __builtin_bswap64(v);
    } else {
      for (size_t k = 0; k < 8; ++k) v = v << 8 | (at + k < bytes ? row[at + k] : 0);
    }
    uint64_t t = v ^ (v >> 1 | carry << 63);
    carry = v & 1;
    while (t) {
      const int lead = __builtin_clzll(t);
      const int x = static_cast<int>(at * 8) + lead;
      if (x >= width) break;
      *out++ = x;
      t ^= (uint64_t{1} << 63) >> lead;
    }
  }
  out[0] = out[1] = out[2] = width;
  return static_cast<size_t>(out - changes.data());
}

void PutRun(BitWriter& w, int run, const RunCodes& codes) {
  for (; run >= 2624; run -= 2560) w.Put(codes.makeup[39]);
  if (run >= 64) {
    w.Put(codes.makeup[static_cast<size_t>(run / 64 - 1)]);
    run %= 64;
  }
  w.Put(codes.terminating[static_cast<size_t>(run)]);
}

// One row coded against the reference row, both given by their changing elements. A change
// at an even index turns to black, at an odd one to white.
void EncodeRow(BitWriter& w, const int* row, const int* ref, int width) {
  int a0 = -1, color = 0;  // the imaginary white dot before the row
  size_t ia = 0, ib = 0;
  for (;;) {
    while (row[ia] <= a0) ++ia;
    const int a1 = row[ia];
    while (ref[ib] <= a0) ++ib;
    // b1 turns to the other colour: the next change but one when the first turns to this.
    const size_t i1 = ib + ((ib & 1) != static_cast<size_t>(color));
    const int b1 = ref[i1], b2 = ref[i1 + 1];
    if (b2 < a1) {
      w.Put(kPass);
      a0 = b2;
    } else if (const int d = b1 - a1; d >= -3 && d <= 3) {
      w.Put(kVertical[d + 3]);
      a0 = a1, color ^= 1;
    } else {
      const int a2 = row[ia + 1];
      w.Put(kHorizontal);
      PutRun(w, a1 - std::max(a0, 0), color ? kBlack : kWhite);
      PutRun(w, a2 - a1, color ? kWhite : kBlack);
      a0 = a2;
    }
    if (a0 >= width) break;
  }
}

void Encode(const PageImage& page, int first, int count, const PageImage* form,
            const G4Strip* formStrip, std::vector<uint8_t>& out, std::vector<size_t>* rowStart) {
  out.clear();
  BitWriter w(out);
  // A row's code takes at most a mode of a few codes for each of its and its reference's
  // changes: 8 bytes a dot bounds it.
  const size_t rowRoom = (static_cast<size_t>(page.width) + 4) * 8;
  const size_t stride = static_cast<size_t>(page.stride);
  // The change lists stay with the thread; reached once here, not per row.
  thread_local std::vector<int> lists[2];
  std::vector<int>* current = &lists[0];
  std::vector<int>* previous = &lists[1];
  bool previousKnown = true;  // the changes of the row before are in `previous`
  size_t previousChanges = 0;   // and how many there are
  // The white line before the strip (the form's too): no change, only the marks.
  if (previous->size() < 3) previous->resize(3);
  (*previous)[0] = (*previous)[1] = (*previous)[2] = page.width;
  bool previousSame = true;
  for (int i = 0; i < count; ++i) {
    const size_t y = static_cast<size_t>(first + i);
    const uint8_t* row = page.pixels.data() + y * stride;
    if (rowStart) rowStart->push_back(w.Bits());
    const bool same = form && std::memcmp(row, form->pixels.data() + y * stride, stride) == 0;
    if (same && previousSame) {
      const size_t at = formStrip->rowStart[static_cast<size_t>(i)];
      w.Copy(formStrip->bytes, at, formStrip->rowStart[static_cast<size_t>(i) + 1] - at);
      previousKnown = false;
    } else if (i > 0 && previousKnown && std::memcmp(row, row - stride, stride) == 0) {
      // A row as the one above codes as V0 at each of its changes and at its end.
      w.Room(previousChanges / 8 + 8);
      for (size_t ones = previousChanges + 1; ones > 0;) {
        const int n = static_cast<int>(std::min<size_t>(ones, 24));
        w.Put({(1u << n) - 1, n});
        ones -= static_cast<size_t>(n);
      }
    } else {
      if (!previousKnown) FindChanges(row - stride, page.width, *previous);
      previousChanges = FindChanges(row, page.width, *current);
      w.Room(rowRoom);
      EncodeRow(w, current->data(), previous->data(), page.width);
      std::swap(current, previous);
      previousKnown = true;
    }
    previousSame = same;
  }
  if (rowStart) rowStart->push_back(w.Bits());
  w.Room(8);
  w.Put(kEol), w.Put(kEol);  // end of facsimile block
  w.Flush();
}

}  // namespace

void EncodeStrip(const PageImage& page, int first, int count, const PageImage* form,
                 const G4Strip* formStrip, std::vector<uint8_t>& out) {
  Encode(page, first, count, form && formStrip ? form : nullptr, formStrip, out, nullptr);
}

std::shared_ptr<const G4Page> FormCode(const PageImage& form, int rowsPerStrip) {
  if (!form.codes) return nullptr;
  std::lock_guard<std::mutex> hold(form.codes->lock);
  PageCodes& codes = *form.codes;
  if (codes.g4 && codes.g4->rowsPerStrip == rowsPerStrip) return codes.g4;
  if (codes.tooLarge) return nullptr;
  auto code = std::make_shared<G4Page>();
  code->rowsPerStrip = rowsPerStrip;
  size_t bytes = 0;
  for (int row = 0; row < form.height; row += rowsPerStrip) {
    G4Strip& strip = code->strips.emplace_back();
    Encode(form, row, std::min(rowsPerStrip, form.height - row), nullptr, nullptr, strip.bytes,
           &strip.rowStart);
    strip.bytes.shrink_to_fit();
    bytes += strip.bytes.size() + strip.rowStart.size() * sizeof(size_t);
  }
  // A page kept with its code takes at most twice its pixels' memory: the sheets of a form
  // whose code is larger than its pixels (noise, a photograph) are coded row by row.
  if (bytes > form.pixels.size()) {
    codes.tooLarge = true;
    return nullptr;
  }
  return codes.g4 = code;
}

}  // namespace morvapdoc
