#include "Output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "Document.h"
#include "EngineState.h"
#include "PageList.h"
#include "Raster.h"
#include "Template.h"

namespace morvapdoc {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsWithPdf(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".pdf";
}

// One sheet ready to draw: its template page, its image and its plan.
struct PreparedSheet {
  const Sheet* sheet;
  int page;
  std::shared_ptr<const PageImage> image;
  SheetPlan plan;
};

// One document call: the document read through once and checked, the sheets selected and
// their forms found before anything is drawn; then each selected sheet is read and drawn in
// turn, so that no more than one sheet of a large document is held at a time.
class Job {
 public:
  Job(Template& t, std::u16string_view xml, const std::string& pages, bool progress)
      : template_(t), xml_(xml), outline_(ReadOutline(xml)), progress_(progress) {
    selected_ = SelectSheets(pages, outline_.Count());
    // Every sheet must have its form before anything is drawn: each selected sheet's form
    // is found once, here, and drawn from later.
    forms_.reserve(selected_.size());
    for (int n : selected_) {
      const int form = t.FindPage(outline_.codes[static_cast<size_t>(n) - 1]);
      if (form) {
        forms_.push_back(form);
        continue;
      }
      // A faulty sheet is named before a missing form, so an outline without the sheets'
      // content is first read again in full (its codes are the same).
      if (!outline_.checked) outline_ = CheckedOutline(xml);
      Fail(MORVAPDOC_E_NO_PAGE, "В шаблоне печати нет страницы для листа " + std::to_string(n) +
                                    " с кодом «" + outline_.codes[static_cast<size_t>(n) - 1] +
                                    "»");
    }
  }

  const Document& Doc() const { return outline_.header; }
  int Sheets() const { return outline_.Count(); }
  int Count() const { return static_cast<int>(selected_.size()); }

  // Calls draw(sheet, i) for the i-th selected sheet (from 0), in order, after reporting
  // its progress.
  template <class Draw>
  void ForEach(Draw&& draw) {
    int i = 0;
    const auto visit = [&](const Sheet& s) {
      PreparedSheet prepared = Prepare(i, s);
      draw(prepared, i++);
    };
    if (!outline_.sheets.empty()) {
      for (int n : selected_) visit(outline_.sheets[static_cast<size_t>(n) - 1]);
    } else {
      ReadSheets(xml_, selected_, visit, !outline_.checked);
    }
  }

  void Done() { ReportProgress(progress_, Count() + 1, Count()); }

 private:
  static constexpr int kLargestSide = 32767;

  PreparedSheet Prepare(int i, const Sheet& s) {
    ReportProgress(progress_, i + 1, Count());
    const int page = forms_[static_cast<size_t>(i)];
    auto image = template_.Image(page);
    // cairo draws on images of at most 32767 dots a side, in every output.
    if (image->width > kLargestSide || image->height > kLargestSide)
      Fail(MORVAPDOC_E_OUTPUT,
           "Страница " + std::to_string(page) + " шаблона (лист " + s.code + ") размером " +
               std::to_string(image->width) + "×" + std::to_string(image->height) +
               " точек не может быть выведена: допускается не более " +
               std::to_string(kLargestSide) + " точек по каждой стороне");
    const SheetLayout layout = template_.Layout().For(s.code, image->width / image->xdpi * 25.4,
                                                      image->height / image->ydpi * 25.4);
    SheetPlan plan = PlanSheet(outline_.header, s, layout, image->xdpi, image->ydpi,
                               image->width, image->height);
    return {&s, page, std::move(image), std::move(plan)};
  }

  Template& template_;
  std::u16string_view xml_;
  DocumentOutline outline_;
  bool progress_;
  std::vector<int> selected_;
  std::vector<int> forms_;  // the template page of each selected sheet
};

std::string DocumentBaseName(const Document& d) {
  for (const std::string* text : {&d.caption, &d.knd}) {
    const std::string name = SafeFileName(*text);
    if (!name.empty()) return name;
  }
  return "document";
}

}  // namespace

void ReportProgress(bool progress, int sheet, int count) {
  const ProgressHandler& h = State().progress;
  if (!progress || !h.proc) return;
  if (h.proc(h.context, sheet, count) != 0)
    Fail(MORVAPDOC_SYSTEM_ERROR(MORVAPDOC_CODE_CANCELLED),
         "Операция отменена пользователем" + CodeSuffix(MORVAPDOC_CODE_CANCELLED));
}

std::string SafeFileName(const std::string& text) {
  std::string name;
  for (unsigned char c : text) {
    const bool bad = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                     c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
    name += bad ? '_' : static_cast<char>(c);
  }
  const auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // Room for "_NN.tif" and the temporary name within the 255-byte limit of a file name.
  if (name.size() > 180) {
    size_t cut = 180;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

void BuildDocument(Template& t, std::u16string_view xml, const std::string& target,
                   const std::string& pages, bool progress) {
  if (target.empty()) Fail(MORVAPDOC_E_ARGUMENT, "Не задан файл для записи");
  Job job(t, xml, pages, progress);
  // The compositor's page-sized buffers are kept by the thread from call to call.
  thread_local SheetCompositor compositor;
  std::vector<std::unique_ptr<PendingFile>> files;

  if (IsFolder(target)) {
    const std::string base = DocumentBaseName(job.Doc());
    const int width =
        std::max<int>(2, static_cast<int>(std::to_string(job.Sheets()).size()));
    job.ForEach([&](PreparedSheet& s, int) {
      std::string number = std::to_string(s.sheet->number);
      number.insert(0, static_cast<size_t>(std::max(0, width - static_cast<int>(number.size()))),
                    '0');
      auto file = std::make_unique<PendingFile>((target.back() == '/' ? target : target + "/") +
                                                base + "_" + number + ".tif");
      TiffWriter writer(file->Fd(), file->FinalPath());
      writer.AddPage(compositor.Compose(*s.image, s.plan), s.image.get(), s.sheet->code, 0, 1);
      writer.Finish();
      file->Close();
      files.push_back(std::move(file));
    });
  } else if (EndsWithPdf(target)) {
    auto file = std::make_unique<PendingFile>(target);
    PdfWriter writer(file->Fd(), nullptr, target);
    job.ForEach([&](PreparedSheet& s, int) { writer.AddPage(s.page, *s.image, s.plan); });
    writer.Finish();
    file->Close();
    files.push_back(std::move(file));
  } else {
    auto file = std::make_unique<PendingFile>(target);
    TiffWriter writer(file->Fd(), target);
    job.ForEach([&](PreparedSheet& s, int i) {
      writer.AddPage(compositor.Compose(*s.image, s.plan), s.image.get(), s.sheet->code, i,
                     job.Count());
    });
    writer.Finish();
    file->Close();
    files.push_back(std::move(file));
  }
  job.Done();
  for (auto& f : files) f->Commit();
}

PrintablePdf RenderPdf(Template& t, std::u16string_view xml, const std::string& pages,
                       bool progress) {
  Job job(t, xml, pages, progress);
  PrintablePdf pdf;
  pdf.title = job.Doc().caption.empty() ? job.Doc().knd : job.Doc().caption;
  PdfWriter writer(-1, &pdf.data, pdf.title);
  job.ForEach([&](PreparedSheet& s, int i) {
    if (i == 0) {
      pdf.firstWidthMm = s.image->width / s.image->xdpi * 25.4;
      pdf.firstHeightMm = s.image->height / s.image->ydpi * 25.4;
    }
    writer.AddPage(s.page, *s.image, s.plan);
  });
  writer.Finish();
  job.Done();
  return pdf;
}

}  // namespace morvapdoc
