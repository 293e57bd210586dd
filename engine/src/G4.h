#pragma once
// CCITT Group 4 (T.6) coding of bilevel pages (rows packed MSB first, 1 = black), with the
// coded form of a template page kept so that a sheet's unchanged rows are copied, not coded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace morvapdoc {

struct PageImage;

// One strip coded on its own (its first row against a white line), ended by EOFB and padded
// to a byte.
struct G4Strip {
  std::vector<uint8_t> bytes;
  std::vector<size_t> rowStart;  // bit where each row's code starts, and where the last ends
};

// A page coded in strips of `rowsPerStrip` rows.
struct G4Page {
  int rowsPerStrip = 0;
  std::vector<G4Strip> strips;
};

// The coded forms of a template page, made when first needed and kept with the page.
struct PageCodes {
  std::mutex lock;
  std::shared_ptr<const G4Page> g4;
  bool tooLarge = false;  // the G4 code is larger than the pixels: not kept, not used
};

// The G4 code of a template page (one that has its PageCodes) as it stands, in strips of
// `rowsPerStrip` rows, made once; null when the page has none or its code is not worth
// keeping.
std::shared_ptr<const G4Page> FormCode(const PageImage& form, int rowsPerStrip);

// Codes rows [first, first + count) of `page` into `out` (bytes only). A row whose pixels
// and whose previous row's pixels in the strip equal those of `form` has the same code as in
// `formStrip`, which is copied; `form` null codes every row.
void EncodeStrip(const PageImage& page, int first, int count, const PageImage* form,
                 const G4Strip* formStrip, std::vector<uint8_t>& out);

}  // namespace morvapdoc
