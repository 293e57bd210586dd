// The public objects: request flag words, DISPIDs and late binding, Variant coercions and
// the print parameters with their final error forms.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "kavrinprt/Version.h"
#include "support/FailureOf.h"

namespace kavrinprt {
namespace {

using test::FailureOf;

// The macro is a plain literal; standing next to u"" literals it is joined with them as UTF-16 at
// compile time.
const std::u16string kTail =
    u"   «Тарвелин "
    u"" KAVRINPRT_VERSION_TEXT u"».";
const std::u16string kRecipient = u"Наименование налогового органа-получателя";

// Runs `call` once and compares number and description. A call that does not raise yields number
// 0, so a missing failure shows up as a wrong number. The texts are compared as UTF-8 so that a
// mismatch prints readably. The do/while makes the macro a single statement.
#define EXPECT_FAILS(call, number, description)               \
  do {                                                        \
    KavrinError e_ = FailureOf([&] { call; });                \
    EXPECT_EQ(static_cast<uint32_t>(e_.Number()), (number));  \
    EXPECT_EQ(ToUtf8(e_.Description()), ToUtf8(description)); \
  } while (0)

// The expected words are sums of bits. PrintFile gives 2, the Data members add 4, the 1C members
// add 128, and a preview adds 1. For printing, any non-zero progress value adds 16, and kSave adds
// 32 on top of that: PrintData1C with kSave is 2 + 4 + 128 + 16 + 32 = 182. In edition 3 a preview
// with allowPrint 0 loses the 2, so PreviewData1C falls from 135 to 133. Values such as 5 and -1
// count as allowed.
TEST(RequestFlags, EveryMethodOfEveryEdition) {
  const int32_t kSave = static_cast<int32_t>(0x99071286u);
  struct Row {
    Member member;
    int32_t expected[3];  // editions 1, 2, 3
    int32_t progress;
    int32_t allowPrint;
  };
  const Row rows[] = {
      {Member::PrintFile, {2, 2, 2}, 0, 1},
      {Member::PrintFile, {18, 18, 18}, 1, 1},
      {Member::PrintFile, {18, 18, 18}, -1, 1},
      {Member::PrintFile, {50, 50, 50}, kSave, 1},
      {Member::PrintFile1C, {130, 130, 130}, 0, 1},
      {Member::PrintFile1C, {178, 178, 178}, kSave, 1},
      {Member::PrintData, {6, 6, 6}, 0, 1},
      {Member::PrintData, {22, 22, 22}, 7, 1},
      {Member::PrintData, {54, 54, 54}, kSave, 1},
      {Member::PrintData1C, {134, 134, 134}, 0, 1},
      {Member::PrintData1C, {150, 150, 150}, 99, 1},
      {Member::PrintData1C, {182, 182, 182}, kSave, 1},
      // preview: bolShowProgress has no effect; bolAllowPrint 0 matters only in edition 3
      {Member::PreviewFile, {3, 3, 3}, kSave, 1},
      {Member::PreviewFile, {3, 3, 1}, 0, 0},
      {Member::PreviewFile1C, {131, 131, 131}, 0, 5},
      {Member::PreviewFile1C, {131, 131, 129}, 0, 0},
      {Member::PreviewData, {7, 7, 7}, 0, -1},
      {Member::PreviewData, {7, 7, 5}, 0, 0},
      {Member::PreviewData1C, {135, 135, 135}, 0, 1},
      {Member::PreviewData1C, {135, 135, 133}, 0, 0},
  };
  for (const Row& row : rows)
    for (int edition = 1; edition <= 3; ++edition)
      EXPECT_EQ(RequestFlags(row.member, edition, row.progress, row.allowPrint),
                row.expected[edition - 1])
          << "member " << static_cast<int>(row.member) << " edition " << edition;
  // The pattern 0x99071286 is above the largest int32_t, so callers with signed arguments pass it
  // as this negative number.
  EXPECT_EQ(kSave, -1727589754);
  // The members that make no request.
  for (Member member :
       {Member::PrintTiffFolder, Member::GetPrintTiffParam, Member::GetPrintTiffParam1C,
        Member::SetPrintTiffParam, Member::SetPrintTiffParam1C})
    EXPECT_EQ(RequestFlags(member, 3, 1, 1), 0) << static_cast<int>(member);
}

// Creation ignores the case of the programmatic identifier but needs the whole of it: one letter
// missing or an unknown edition digit gives null, without raising. A new object starts with an
// empty folder and no parameters.
TEST(Objects, CreatedByProgrammaticIdentifier) {
  for (auto [id, edition] : {std::pair{u"KAVRINPrt.KAVRINPrint", 1},
                             {u"KAVRINPrt.KAVRINPrint2", 2},
                             {u"kavrinprt.kavrinprint3", 3}}) {
    auto object = CreateObject(id);
    ASSERT_TRUE(object) << ToUtf8(id);
    EXPECT_EQ(object->Edition(), edition);
    EXPECT_EQ(object->PrintTiffFolder(), u"");
    EXPECT_EQ(object->Parameters()->Count(), 0u);
  }
  EXPECT_EQ(CreateObject(u"KAVRINPrt.KAVRINPrint4"), nullptr);
  EXPECT_EQ(CreateObject(u"KAVRINPrt.KAVRINPrin"), nullptr);
  EXPECT_EQ(KAVRINPrint2().ProgId(), u"KAVRINPrt.KAVRINPrint2");
  EXPECT_EQ(KAVRINPrint().ProgId(), u"KAVRINPrt.KAVRINPrint");

  // Six distinct identifiers; each class is also created by its class identifier.
  KAVRINPrint first;
  KAVRINPrint2 second;
  KAVRINPrint3 third;
  std::set<std::u16string_view> ids;
  // The casts give the list one element type; without them the three pointer types would not
  // agree.
  for (const KAVRINPrintBase* object :
       {static_cast<const KAVRINPrintBase*>(&first), static_cast<const KAVRINPrintBase*>(&second),
        static_cast<const KAVRINPrintBase*>(&third)}) {
    for (std::u16string_view id : {object->ClassId(), object->InterfaceId()}) {
      // The identifiers are reported in braces and upper-case hexadecimal digits.
      EXPECT_TRUE(std::regex_match(ToUtf8(id),
                                   std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")))
          << ToUtf8(id);
      ids.insert(id);
    }
    auto created = CreateObject(object->ClassId());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->Edition(), object->Edition());
  }
  // Three classes with a class and an interface identifier each. A value used twice would make the
  // set smaller.
  EXPECT_EQ(ids.size(), 6u);
}

// Late-bound callers may keep these numbers, so each one is pinned. Editions 2 and 3 share a table
// in which the methods run on from 0x60030004 to 0x6003000F. In the first edition each 1C method
// lies 9 above its plain partner: PrintFile is 0x60030013 and PrintFile1C is 0x6003001C.
TEST(Dispatch, IdentifiersOfEveryMember) {
  struct Row {
    const char16_t* name;
    uint32_t first, later;
  };
  const Row rows[] = {
      {u"PrintTiffFolder", 0x6803000E, 0x68030000},
      {u"GetPrintTiffParam", 0x60030011, 0x60030004},
      {u"GetPrintTiffParam1C", 0x6003001A, 0x60030005},
      {u"SetPrintTiffParam", 0x60030012, 0x60030006},
      {u"SetPrintTiffParam1C", 0x6003001B, 0x60030007},
      {u"PrintFile", 0x60030013, 0x60030008},
      {u"PrintFile1C", 0x6003001C, 0x60030009},
      {u"PrintData", 0x60030014, 0x6003000A},
      {u"PrintData1C", 0x6003001D, 0x6003000B},
      {u"PreviewFile", 0x60030015, 0x6003000C},
      {u"PreviewFile1C", 0x6003001E, 0x6003000D},
      {u"PreviewData", 0x60030016, 0x6003000E},
      {u"PreviewData1C", 0x6003001F, 0x6003000F},
  };
  KAVRINPrint first;
  KAVRINPrint2 second;
  KAVRINPrint3 third;
  for (const Row& row : rows) {
    EXPECT_EQ(static_cast<uint32_t>(first.GetIDOfName(row.name)), row.first) << ToUtf8(row.name);
    EXPECT_EQ(static_cast<uint32_t>(second.GetIDOfName(row.name)), row.later) << ToUtf8(row.name);
    EXPECT_EQ(static_cast<uint32_t>(third.GetIDOfName(row.name)), row.later) << ToUtf8(row.name);
  }
  // Names are found whatever their case, but the beginning of a name is not enough, as the next
  // check shows.
  EXPECT_EQ(static_cast<uint32_t>(second.GetIDOfName(u"printtifffolder")), 0x68030000u);
  EXPECT_FAILS(second.GetIDOfName(u"PrintTiff"), 0x80020006u, u"Неизвестное имя");
}

// Late binding must reach the same state as direct calls: a folder put by identifier is read back
// through PrintTiffFolder, and a parameter set by name is read by number.
TEST(Dispatch, PropertyAndParametersByIdentifier) {
  KAVRINPrint2 object;
  std::vector<Variant> put{Variant(u"/srv/шаблоны")};
  object.Invoke(0x68030000, InvokeKind::PropertyPut, put);
  EXPECT_EQ(object.PrintTiffFolder(), u"/srv/шаблоны");
  EXPECT_EQ(object.Invoke(0x68030000, InvokeKind::PropertyGet, {}), Variant(u"/srv/шаблоны"));

  std::vector<Variant> set{Variant(kRecipient), Variant(u"ИФНС России № 1")};
  object.Invoke(u"SetPrintTiffParam", InvokeKind::Method, set);
  std::vector<Variant> get{Variant(kRecipient)};
  EXPECT_EQ(object.Invoke(0x60030004, InvokeKind::Method, get), Variant(u"ИФНС России № 1"));

  // The first edition's identifiers are not those of the later ones.
  KAVRINPrint first;
  // 0x68030000 is the folder property of the later editions only. The first edition answers that
  // it has no such member, and finds the property under 0x6803000E.
  EXPECT_FAILS(first.Invoke(0x68030000, InvokeKind::PropertyGet, {}), 0x80020003u,
               u"Член группы не найден");
  EXPECT_EQ(first.Invoke(0x6803000E, InvokeKind::PropertyGet, {}), Variant(u""));
}

// The number of arguments and their types fail with different codes. To reach a type error, a call
// must first have the right count: two arguments are enough for the preview of edition 2, though
// too few for edition 3, and five are enough for PrintFile.
TEST(Dispatch, ArgumentCountsAndTypes) {
  KAVRINPrint2 second;
  KAVRINPrint3 third;
  std::vector<Variant> none;
  std::vector<Variant> three{Variant(u"a"), Variant(u"b"), Variant(u"c")};
  EXPECT_FAILS(second.Invoke(u"GetPrintTiffParam", InvokeKind::Method, none), 0x8002000Eu,
               u"Неверное число параметров");
  EXPECT_FAILS(second.Invoke(u"PrintFile", InvokeKind::Method, three), 0x8002000Eu,
               u"Неверное число параметров");
  // KAVRINPrint3's preview takes bolAllowPrint: two arguments are too few there.
  std::vector<Variant> preview{Variant(u"x.txt"), Variant(int32_t{0})};
  EXPECT_FAILS(third.Invoke(u"PreviewFile", InvokeKind::Method, preview), 0x8002000Eu,
               u"Неверное число параметров");
  // A window handle that is no number.
  std::vector<Variant> badWindow{Variant(u"x.txt"), Variant(u"окно")};
  // The count is right here, so the failure comes from the text that cannot become a window
  // handle.
  EXPECT_FAILS(second.Invoke(u"PreviewFile", InvokeKind::Method, badWindow), 0x80020005u,
               u"Несоответствие типа");
  // A report argument that is not an XML document.
  std::vector<Variant> badReport{Variant(u"x.txt"), Variant(u""), Variant(u""), Variant(int32_t{0}),
                                 Variant(int32_t{5})};
  // The last argument, 5, stands where the report belongs, and a number is no document.
  EXPECT_FAILS(second.Invoke(u"PrintFile", InvokeKind::Method, badReport), 0x80020005u,
               u"Несоответствие типа");
}

// True becomes -1, not 1. Text may have spaces around it and either a comma or a point before the
// fraction, and is rounded like a number: "2,5" gives 2 and "1.5" gives 2, both the even
// neighbour.
TEST(VariantCoercion, ToLong) {
  struct Row {
    Variant value;
    int32_t expected;
  };
  const Row rows[] = {
      {Variant(), 0},
      {Variant(true), -1},
      {Variant(false), 0},
      {Variant(uint8_t{200}), 200},
      {Variant(int16_t{-5}), -5},
      {Variant(2.5), 2},  // halves to the even neighbour
      {Variant(3.5), 4},
      {Variant(-2.5f), -2},
      {Variant(u" 42 "), 42},
      {Variant(u"2,5"), 2},
      {Variant(u"1.5"), 2},
  };
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(rows[i].value.ToLong(), rows[i].expected) << "row " << i;
  EXPECT_FAILS(Variant(u"-0x10").ToLong(), 13u, u"Несоответствие типа");
  // An empty string is a type mismatch, while the empty Variant in the first row converts to 0.
  EXPECT_FAILS(Variant(u"").ToLong(), 13u, u"Несоответствие типа");
  // Digits followed by letters are refused as a whole; the leading 12 is not used.
  EXPECT_FAILS(Variant(u"12abc").ToLong(), 13u, u"Несоответствие типа");
  // 3e9 is above 2147483647, the largest int32_t, and raises instead of wrapping round.
  EXPECT_FAILS(Variant(3e9).ToLong(), 6u, u"Переполнение");
  EXPECT_FAILS(Variant::Null().ToLong(), 94u, u"Неправильное использование Null");
}

// Fractions are written with a comma, also in exponent form. The float 0.1f must come out as
// "0,1", without the extra digits it would show when widened to double.
TEST(VariantCoercion, ToTextAndReferences) {
  EXPECT_EQ(Variant(1.5).ToText(), u"1,5");
  EXPECT_EQ(Variant(0.1f).ToText(), u"0,1");
  EXPECT_EQ(Variant(-2.5e20).ToText(), u"-2,5E+20");
  EXPECT_EQ(Variant(int32_t{-7}).ToText(), u"-7");
  EXPECT_EQ(Variant(true).ToText(), u"True");
  EXPECT_EQ(Variant().ToText(), u"");
  EXPECT_FAILS(Variant::Null().ToText(), 94u, u"Неправильное использование Null");

  std::u16string caller = u"данные";
  // The Variant refers to the caller's string, so that string must outlive it.
  Variant ref = Variant::ByRef(caller);
  EXPECT_TRUE(ref.IsString());
  EXPECT_EQ(&ref.StringRef(), &caller);  // read in place, not copied
  EXPECT_EQ(ref, Variant(u"данные"));
  // Equality looks at the type as well as the value, so 1 as int32_t differs from 1 as int16_t. A
  // reference still equals a stored string with the same text, as checked above.
  EXPECT_FALSE(Variant(int32_t{1}) == Variant(int16_t{1}));
  EXPECT_TRUE(Variant().IsMissing());
  EXPECT_TRUE(Variant::Null().IsMissing());
  EXPECT_EQ(Variant().ToXml(), nullptr);
}

// Setting a name again replaces its value, so the count stays 1. A refused value, whether of the
// wrong type or too long, leaves the stored one in place. The plain and the 1C methods work on the
// same parameters; each object has its own.
TEST(PrintParameters, ReadAndSet) {
  KAVRINPrint2 object;
  // Never set: the empty value, no error.
  EXPECT_TRUE(object.GetPrintTiffParam(kRecipient).IsEmpty());
  object.SetPrintTiffParam(kRecipient, u"ИФНС № 1");
  object.SetPrintTiffParam(kRecipient, u"ИФНС № 2");
  EXPECT_EQ(object.GetPrintTiffParam(kRecipient), Variant(u"ИФНС № 2"));
  EXPECT_EQ(object.Parameters()->Count(), 1u);

  // A number is refused and the value stored before stays.
  EXPECT_FAILS(object.SetPrintTiffParam(kRecipient, Variant(int32_t{5})), 0x80040005u,
               u"неверное значение параметра." + kTail);
  EXPECT_FAILS(object.SetPrintTiffParam(kRecipient, Variant()), 0x80040005u,
               u"неверное значение параметра." + kTail);
  // Read through the 1C getter, which must see what the plain setter stored.
  EXPECT_EQ(object.GetPrintTiffParam1C(kRecipient), Variant(u"ИФНС № 2"));
  // A value is at most 65 536 characters (50 MB set through the C interface never printed).
  const std::u16string longest(65536, u'Ж');
  object.SetPrintTiffParam(kRecipient, Variant(longest));
  EXPECT_EQ(object.GetPrintTiffParam(kRecipient), Variant(longest));
  // One character more than the limit: 65536 is accepted above, 65537 is refused.
  EXPECT_FAILS(object.SetPrintTiffParam(kRecipient, Variant(longest + u"Ж")), 0x80040005u,
               u"значение параметра длиннее 65536 символов." + kTail);
  EXPECT_EQ(object.GetPrintTiffParam(kRecipient), Variant(longest));
  object.SetPrintTiffParam(kRecipient, u"ИФНС № 2");

  // Other objects are not affected.
  KAVRINPrint2 other;
  EXPECT_TRUE(other.GetPrintTiffParam(kRecipient).IsEmpty());

  // A string passed by reference is stored as a copy.
  {
    std::u16string temporary = u"ИФНС № 3";
    // The string dies at the end of this block. The read after it would fail if the object had
    // kept the reference instead of a copy.
    object.SetPrintTiffParam(kRecipient, Variant::ByRef(temporary));
  }
  EXPECT_EQ(object.GetPrintTiffParam(kRecipient), Variant(u"ИФНС № 3"));
}

// Parameter names must match exactly, unlike member names and programmatic identifiers, where case
// is ignored. The plain and the 1C methods raise the same number, but the 1C description begins
// with it.
TEST(PrintParameters, WrongNames) {
  KAVRINPrint3 object;
  // A different first letter case, a space after, a space before, an empty name and an unknown
  // one.
  const std::u16string names[] = {u"наименование налогового органа-получателя", kRecipient + u" ",
                                  u" " + kRecipient, u"", u"Получатель"};
  for (const std::u16string& name : names) {
    EXPECT_FAILS(object.GetPrintTiffParam(name), 0x80040004u,
                 u"неверное название параметра." + kTail);
    EXPECT_FAILS(object.SetPrintTiffParam(name, u"x"), 0x80040004u,
                 u"неверное название параметра." + kTail);
    EXPECT_FAILS(object.GetPrintTiffParam1C(name), 0x80040004u,
                 u"0x80040004 неверное название параметра." + kTail);
    // The value is wrong too, since a number is never accepted, yet the name error is the one
    // raised: the name is checked first.
    EXPECT_FAILS(object.SetPrintTiffParam1C(name, Variant(int32_t{1})), 0x80040004u,
                 u"0x80040004 неверное название параметра." + kTail);
  }
  // With the right name the same method gets as far as the value and refuses it under its own
  // number.
  EXPECT_FAILS(object.SetPrintTiffParam1C(kRecipient, Variant(1.5)), 0x80040005u,
               u"0x80040005 неверное значение параметра." + kTail);
}

}  // namespace
}  // namespace kavrinprt
