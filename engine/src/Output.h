#pragma once
// Rendering a print document on the open template: TIFF files, PDF files, PDF for printing.
#include <string>
#include <string_view>

namespace morvapdoc {

class Template;

// BuildPDocumentW (the document's UTF-16 text, read in place): a folder target gets one TIFF per
// sheet, a ".pdf" target a PDF, any other target one multi-page TIFF. Nothing is left behind on
// failure.
void BuildDocument(Template& t, std::u16string_view xml, const std::string& target,
                   const std::string& pages, bool progress);

// The listed sheets as one PDF in memory (for printing).
struct PrintablePdf {
  std::string data;
  std::string title;                           // the caption, or the KND
  double firstWidthMm = 0, firstHeightMm = 0;  // the paper of the first sheet
};
PrintablePdf RenderPdf(Template& t, std::u16string_view xml, const std::string& pages,
                       bool progress);

// Asks the thread's progress handler, if progress is on; a non-zero answer cancels.
void ReportProgress(bool progress, int sheet, int count);

// A file name made of document text: no separators, no control characters, no leading dots.
std::string SafeFileName(const std::string& text);

}  // namespace morvapdoc
