// Loading format-2/3 data: a generated declaration of several megabytes converted to 23XML
// from a code page 866 file and from a string, against libxml2 parsing the equivalent
// 23XML text. Throughputs are per byte of format-2/3 data for all three, so their ratio is
// the ratio of the times. Memory counters (exact, from counting allocators):
//   peak_MB  the most memory held at once during one conversion (text, tree, buffers)
//   tree_MB  the libxml2 tree of the parsed 23XML
// Set KAVRINPRT_BENCH_LARGE=1 to add the 100 MB case.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "errors/Text.h"
#include "format23/Conv23XML.h"

// The counting operator new hands out malloc blocks that the counting free releases.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// ---- Counting allocators for libxml2 and for C++ -----------------------------------------

std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};
constexpr size_t kHeader = 16;

void* CountedMalloc(size_t n) {
  auto* p = static_cast<char*>(std::malloc(n + kHeader));
  if (p == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(p) = n;
  size_t now = g_current.fetch_add(n) + n;
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p + kHeader;
}

void CountedFree(void* q) {
  if (q == nullptr) return;
  char* p = static_cast<char*>(q) - kHeader;
  g_current.fetch_sub(*reinterpret_cast<size_t*>(p));
  std::free(p);
}

void* CountedRealloc(void* q, size_t n) {
  if (q == nullptr) return CountedMalloc(n);
  char* p = static_cast<char*>(q) - kHeader;
  size_t old = *reinterpret_cast<size_t*>(p);
  auto* r = static_cast<char*>(std::realloc(p, n + kHeader));
  if (r == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(r) = n;
  g_current.fetch_sub(old);
  size_t now = g_current.fetch_add(n) + n;
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return r + kHeader;
}

char* CountedStrdup(const char* s) {
  size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(CountedMalloc(n));
  if (p != nullptr) std::memcpy(p, s, n);
  return p;
}

// Starts a measurement: the peak restarts from what is held now.
size_t StartMeasure() {
  size_t now = g_current.load();
  g_peak.store(now);
  return now;
}

double Megabytes(size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// ---- Data -------------------------------------------------------------------------------

// A declaration of about `megabytes` MB: fragments of sections of typical lines.
std::u16string GenerateDeclaration(size_t megabytes) {
  const size_t target = megabytes * 1024 * 1024;
  std::u16string text =
      u"ИдФайл:NO_NDS_7701_7701_7701234567770101001_20240305_1\r\n"
      u"ВерсПрог:Бухгалтерия 3.0\r\nВерсФорм:5.01\r\n";
  static const char16_t* const kTags[] = {u"КодСтр",  u"СумНал",   u"ОКТМО", u"КБК",
                                          u"НаимПок", u"АдрТекст", u"ИННЮЛ", u"Стр010"};
  static const char16_t* const kValues[] = {u"010",
                                            u"1234567",
                                            u"45383000",
                                            u"18210301000011000110",
                                            u"ООО «Ромашка», г. Москва",
                                            u"ул. Мира: д. 1 ",
                                            u"7701234567",
                                            u"0"};
  for (long long i = 0; text.size() < target; ++i) {
    text += (i % 40 == 0) ? u"@@@\r\nКНД:1151001\r\n" : u"###\r\n";
    for (int k = 0; k < 8; ++k) {
      text += kTags[k];
      text += u':';
      text += kValues[(k + i) % 8];
      text += u"\r\n";
    }
  }
  text += u"===\r\n";
  return text;
}

// The bytes of `text` in code page 866 (only characters the generator uses).
std::string ToCp866(const std::u16string& text) {
  std::map<char16_t, char> high;
  for (int b = 0; b < 48; ++b)
    high[static_cast<char16_t>(0x0410 + b)] = static_cast<char>(0x80 + b);
  for (int b = 0; b < 16; ++b)
    high[static_cast<char16_t>(0x0440 + b)] = static_cast<char>(0xE0 + b);
  high[u'Ё'] = static_cast<char>(0xF0);
  high[u'ё'] = static_cast<char>(0xF1);
  high[u'«'] = '"';
  high[u'»'] = '"';
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : high.at(c));
  return out;
}

// A dataset's parts are made when a benchmark first asks for them, so that a process that
// measures one side (bench/run's fresh processes) makes and holds only what that side reads.
// With KAVRINPRT_BENCH_DATA set, the file and the 23XML text are kept in that folder and made
// once for all processes (the generator is deterministic); else they go to /tmp for this
// process alone.
struct Dataset {
  size_t megabytes = 0;
  std::string file;  // path of the code page 866 file
  size_t fileBytes = 0;
  std::u16string text;  // as a string loader receives it; made on first Text()
  std::string xml;      // the equivalent 23XML, UTF-8; made on first Xml()
  const std::u16string& Text() {
    if (text.empty()) text = GenerateDeclaration(megabytes);
    return text;
  }
  const std::string& Xml();
};

const char* KeptFolder() {
  const char* dir = std::getenv("KAVRINPRT_BENCH_DATA");
  return dir && *dir ? dir : nullptr;
}

std::string DataPath(size_t megabytes, const char* extension) {
  const std::string name = "kv-bench-format23-" + std::to_string(megabytes) + extension;
  if (const char* dir = KeptFolder()) return std::string(dir) + "/" + name;
  return "/tmp/" + std::to_string(getpid()) + "-" + name;
}

// Writes a file whole or not at all (another process may read it next).
void WriteWhole(const std::string& path, const std::string& bytes) {
  const std::string part = path + ".part" + std::to_string(getpid());
  std::ofstream(part, std::ios::binary) << bytes;
  std::rename(part.c_str(), path.c_str());
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool Exists(const std::string& path) {
  return std::ifstream(path).good();
}

const std::string& Dataset::Xml() {
  if (!xml.empty()) return xml;
  const std::string path = DataPath(megabytes, ".xml");
  if (KeptFolder() && Exists(path)) return xml = ReadWhole(path);
  xml = kavrinprt::ToUtf8(kavrinprt::Convert23TextToXml(Text())->Xml());
  if (KeptFolder()) WriteWhole(path, xml);
  return xml;
}

Dataset& Data(size_t megabytes) {
  static std::map<size_t, Dataset> cache;
  auto it = cache.find(megabytes);
  if (it != cache.end()) return it->second;
  Dataset& d = cache[megabytes];
  d.megabytes = megabytes;
  d.file = DataPath(megabytes, ".txt");
  if (!KeptFolder() || !Exists(d.file)) WriteWhole(d.file, ToCp866(d.Text()));
  std::ifstream size(d.file, std::ios::binary | std::ios::ate);
  d.fileBytes = static_cast<size_t>(size.tellg());
  return d;
}

void RemoveFiles() {
  if (KeptFolder()) return;
  for (size_t mb : {1, 10, 50, 100}) {
    unlink(DataPath(mb, ".txt").c_str());
    unlink(DataPath(mb, ".xml").c_str());
  }
}

// ---- Benchmarks -------------------------------------------------------------------------

void BM_Convert23File(benchmark::State& state) {
  Dataset& d = Data(static_cast<size_t>(state.range(0)));
  std::u16string path = kavrinprt::FromUtf8(d.file);
  size_t peak = 0;
  for (auto _ : state) {
    size_t base = StartMeasure();
    auto doc = kavrinprt::Convert23FileToXml(path);
    benchmark::DoNotOptimize(doc->Root());
    peak = g_peak.load() - base;
    state.PauseTiming();  // releasing the tree is not loading
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.fileBytes));
  state.counters["peak_MB"] = Megabytes(peak);
}

void BM_Convert23Text(benchmark::State& state) {
  Dataset& d = Data(static_cast<size_t>(state.range(0)));
  const std::u16string& text = d.Text();
  size_t peak = 0;
  for (auto _ : state) {
    size_t base = StartMeasure();
    auto doc = kavrinprt::Convert23TextToXml(text);
    benchmark::DoNotOptimize(doc->Root());
    peak = g_peak.load() - base;
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.fileBytes));
  state.counters["peak_MB"] = Megabytes(peak);
}

void BM_Parse23XmlWithLibxml2(benchmark::State& state) {
  Dataset& d = Data(static_cast<size_t>(state.range(0)));
  const std::string& xml = d.Xml();
  size_t tree = 0;
  for (auto _ : state) {
    size_t base = StartMeasure();
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (doc == nullptr) state.SkipWithError("the 23XML text does not parse");
    tree = g_current.load() - base;
    state.PauseTiming();
    xmlFreeDoc(doc);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.fileBytes));
  state.counters["tree_MB"] = Megabytes(tree);
  state.counters["xml_MB"] = Megabytes(xml.size());
}

// The three measures of one size run next to each other, so that they meet the same
// machine and allocator state. With KAVRINPRT_BENCH_FRESH=1 each runs once, for a run of its
// own in a fresh process (bench/run), so that every size and both sides meet fresh memory.
void RegisterAll() {
  const char* freshSetting = std::getenv("KAVRINPRT_BENCH_FRESH");
  const bool fresh = freshSetting && *freshSetting == '1';
  std::vector<int64_t> sizes{1, 10, 50};
  if (const char* large = std::getenv("KAVRINPRT_BENCH_LARGE"); large && *large == '1')
    sizes.push_back(100);
  for (int64_t mb : sizes) {
    for (auto* b :
         {benchmark::RegisterBenchmark("BM_Convert23File", BM_Convert23File),
          benchmark::RegisterBenchmark("BM_Convert23Text", BM_Convert23Text),
          benchmark::RegisterBenchmark("BM_Parse23XmlWithLibxml2", BM_Parse23XmlWithLibxml2)})
      if (fresh)
        b->Arg(mb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
      else
        b->Arg(mb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
  }
}

}  // namespace

// C++ allocations are counted too (the stream's text, the converter's buffers).
void* operator new(size_t n) {
  void* p = CountedMalloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  CountedFree(p);
}
void operator delete[](void* p) noexcept {
  CountedFree(p);
}
void operator delete(void* p, size_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
  CountedFree(p);
}

int main(int argc, char** argv) {
  // Before libxml2 allocates anything.
  xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup);
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveFiles();
  return 0;
}
