// The C interface: objects by identifier, the property, the parameters, errors as number and
// UTF-8 text, the validation report in and out.
#include <gtest/gtest.h>

#include <string>

#include "kavrinprt.h"
#include "kavrinprt/Version.h"

namespace {

// Built from the version macro, so that a new version needs no edit of the expected texts.
const std::string kTail = std::string("   «Тарвелин ") + KAVRINPRT_VERSION_TEXT + "».";
const char* const kRecipient = "Наименование налогового органа-получателя";

// Releases the object at the end of the scope, also when an ASSERT leaves the test early. p is
// null after a failed creation, and kavrinprt_release is then called with null.
struct Object {
  explicit Object(const char* id) : p(kavrinprt_create(id)) {}
  ~Object() { kavrinprt_release(p); }
  kavrinprt_object* p;
};

// Copies the text and frees the original, so the caller must not use the pointer again. Null
// becomes "(null)", because a std::string cannot be built from a null pointer.
std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  kavrinprt_free(text);
  return s;
}

TEST(CInterface, CreateAndProperty) {
  Object bad("KAVRINPrt.Other");
  EXPECT_EQ(bad.p, nullptr);
  // Codes with the top bit set are negative as int32_t, hence the cast before comparing with the
  // unsigned literal.
  EXPECT_EQ(static_cast<uint32_t>(kavrinprt_error_number()), 0x800401F3u);
  EXPECT_STREQ(kavrinprt_error_text(), "Недопустимая строка с именем класса");

  // The class identifier is given in lower case here; creation must accept it all the same.
  Object byClass("{d66c7a73-514c-4d0d-ab6e-e9119be15d95}");  // KAVRINPrint3
  ASSERT_NE(byClass.p, nullptr);
  int32_t previewId = 0;
  ASSERT_EQ(kavrinprt_get_dispid(byClass.p, "PreviewFile", &previewId), 0);
  EXPECT_EQ(static_cast<uint32_t>(previewId), 0x6003000Cu);

  Object o("KAVRINPrt.KAVRINPrint2");
  ASSERT_NE(o.p, nullptr);
  // The successful creation has cleared the error left by the unknown identifier above.
  EXPECT_EQ(kavrinprt_error_number(), 0);
  char* folder = nullptr;
  ASSERT_EQ(kavrinprt_get_print_tiff_folder(o.p, &folder), 0);
  EXPECT_EQ(Take(folder), "");
  ASSERT_EQ(kavrinprt_put_print_tiff_folder(o.p, "/srv/шаблоны"), 0);
  ASSERT_EQ(kavrinprt_get_print_tiff_folder(o.p, &folder), 0);
  EXPECT_EQ(Take(folder), "/srv/шаблоны");

  int32_t dispid = 0;
  ASSERT_EQ(kavrinprt_get_dispid(o.p, "PreviewData1C", &dispid), 0);
  EXPECT_EQ(static_cast<uint32_t>(dispid), 0x6003000Fu);
  EXPECT_EQ(static_cast<uint32_t>(kavrinprt_get_dispid(o.p, "Nothing", &dispid)), 0x80020006u);
}

TEST(CInterface, ParametersAndErrorForms) {
  Object o("KAVRINPrt.KAVRINPrint3");
  // Starts as a non-null value, so the check below proves that the call itself writes null for a
  // parameter never set.
  char* value = reinterpret_cast<char*>(1);
  ASSERT_EQ(kavrinprt_get_param(o.p, kRecipient, 0, &value), 0);
  EXPECT_EQ(value, nullptr);
  ASSERT_EQ(kavrinprt_set_param_text(o.p, kRecipient, "ИФНС № 5", 0), 0);
  ASSERT_EQ(kavrinprt_get_param(o.p, kRecipient, 1, &value), 0);
  EXPECT_EQ(Take(value), "ИФНС № 5");

  // A parameter takes only text, so a number is refused. The last argument picks the error form:
  // with 0 the description starts with the message, with 1 it starts with the number, as in
  // "0x80040004 ...".
  EXPECT_EQ(static_cast<uint32_t>(kavrinprt_set_param_long(o.p, kRecipient, 7, 0)), 0x80040005u);
  EXPECT_EQ(kavrinprt_error_text(), "неверное значение параметра." + kTail);
  EXPECT_EQ(static_cast<uint32_t>(kavrinprt_get_param(o.p, "x", 1, &value)), 0x80040004u);
  EXPECT_EQ(kavrinprt_error_text(), "0x80040004 неверное название параметра." + kTail);
  // A successful call clears the thread's error.
  ASSERT_EQ(kavrinprt_get_param(o.p, kRecipient, 0, &value), 0);
  kavrinprt_free(value);
  EXPECT_EQ(kavrinprt_error_number(), 0);
  EXPECT_STREQ(kavrinprt_error_text(), "");
}

TEST(CInterface, RequestFailureKeepsTheReport) {
  Object o("KAVRINPrt.KAVRINPrint");
  ASSERT_EQ(kavrinprt_put_print_tiff_folder(o.p, "/nowhere"), 0);
  const char* report = "<Протокол><Старое/></Протокол>";
  char* out = nullptr;
  // The first edition takes no copies part: the request fails before the data is opened.
  EXPECT_EQ(static_cast<uint32_t>(
                kavrinprt_print_file(o.p, "/no/such.txt", "2:1-3", "", 0, 1, report, &out)),
            0x80040068u);
  EXPECT_EQ(kavrinprt_error_text(), "0x80040068 Неверный диапазон страниц." + kTail);
  // The report was not touched: it comes back as it went in.
  std::string back = Take(out);
  // Looks for the element only, so the XML may come back laid out differently.
  EXPECT_NE(back.find("<Старое/>"), std::string::npos) << back;

  // A report that cannot be parsed stops the call. `out` still holds the address freed by Take, so
  // the null below must have been written by the call.
  EXPECT_EQ(static_cast<uint32_t>(kavrinprt_print_data(o.p, "x", "1", "", 0, 0, "<not xml", &out)),
            0x80070057u);
  EXPECT_EQ(out, nullptr);
}

// No report goes in, yet one with Error elements comes out although the call fails. The caller
// therefore has to take and free it after a failure as well.
TEST(CInterface, ValidationReportComesBackFilled) {
  Object o("KAVRINPrt.KAVRINPrint3");
  ASSERT_EQ(kavrinprt_put_print_tiff_folder(o.p, KV_TEMPLATES_DIR), 0);
  const std::string data = std::string(KV_SAMPLES_DIR) + "/demo-errors.txt";
  char* out = nullptr;
  EXPECT_EQ(
      static_cast<uint32_t>(kavrinprt_print_file(o.p, data.c_str(), "", "", 0, 0, nullptr, &out)),
      0x80040014u);
  EXPECT_EQ(kavrinprt_error_text(), "Обнаружены ошибки в данных." + kTail);
  const std::string report = Take(out);
  EXPECT_NE(report.find("<Error"), std::string::npos) << report;

  // The preview fails the same way, before any window opens.
  EXPECT_EQ(
      static_cast<uint32_t>(kavrinprt_preview_file(o.p, data.c_str(), 12345, 0, 1, nullptr, &out)),
      0x80040014u);
  // The number in front appears because this call passes 1 for the error form, where the print
  // call above passes 0.
  EXPECT_EQ(kavrinprt_error_text(), "0x80040014 Обнаружены ошибки в данных." + kTail);
  EXPECT_NE(Take(out).find("<Error"), std::string::npos);
}

}  // namespace
