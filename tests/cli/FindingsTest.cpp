// The findings lines of a validation report, as the program writes them after an error line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Findings.h"
#include "format23/ActiveXObjects.h"

namespace {

using kavrinprt::CreateXmlDocument;

std::string Findings(const std::string& reportXml) {
  auto report = CreateXmlDocument();
  EXPECT_TRUE(report->LoadXmlUtf8(reportXml));
  std::ostringstream err;
  kavrinprt::WriteFindings(*report, err);
  return err.str();
}

TEST(Findings, OneLineAnEntryInReportOrder) {
  struct Row {
    const char* report;
    const char* lines;
  };
  const Row rows[] = {
      // Entries anywhere in the report, each with its attributes as they stand.
      {"<r><Error code='A' line='3'>first</Error><g><Error>second</Error></g></r>",
       "  code=A line=3: first\n  second\n"},
      // White space and control characters of the text become single spaces.
      {"<r><Error code='x&#10;y'>  two\n\tlines &#x9b;31m red </Error></r>",
       "  code=x y: two lines 31m red\n"},
      // Elements of other names or in a namespace are no findings.
      {"<r><error>a</error><Error xmlns='urn:x'>b</Error><Error where='here'/></r>",
       "  where=here\n"},
      {"<r/>", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Findings(row.report), row.lines) << row.report;
}

TEST(Findings, FiftyLinesThenTheCountOfTheRest) {
  for (int count : {50, 51, 130}) {
    std::string xml = "<r>";
    for (int i = 1; i <= count; ++i) xml += "<Error n='" + std::to_string(i) + "'>e</Error>";
    const std::string lines = Findings(xml + "</r>");
    std::string expected;
    for (int i = 1; i <= 50; ++i) expected += "  n=" + std::to_string(i) + ": e\n";
    if (count > 50) expected += "… и ещё " + std::to_string(count - 50) + "\n";
    EXPECT_EQ(lines, expected) << count;
  }
}

}  // namespace
