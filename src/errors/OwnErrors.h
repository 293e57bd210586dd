/*
 * Names the failure numbers the component raises itself and lists the same names in one table.
 * IsOwnError searches that table, and TheError acts on the answer: an own number goes out as it
 * is, while a foreign one (an errno, for instance) has its location put before its description. A
 * constant added here has to be added to the table too, or it is treated as foreign.
 */
#pragma once
// The component's own error numbers (0x8004xxxx and 0x8005xxxx).
#include <cstdint>

namespace kavrinprt::err {

// The literals do not fit a signed 32-bit number, so they come in unsigned and keep their bits:
// 0x80040001 becomes -2147221503. HexHead casts back to print the hexadecimal form.
constexpr int32_t Own(uint32_t n) { return static_cast<int32_t>(n); }

// ThrowOut sends every foreign number out as this one, and AssociateCurrent puts it in place of
// zero.
constexpr int32_t kGeneral = Own(0x80040001);
constexpr int32_t kWrongParameterName = Own(0x80040004);
constexpr int32_t kWrongParameterValue = Own(0x80040005);
constexpr int32_t kNotFormat23 = Own(0x8004000A);
// For data that begins like markup but does not parse; other text goes on to the format 2/3
// conversion.
constexpr int32_t kUnknownXml = Own(0x8004000B);
constexpr int32_t kBadVersion = Own(0x8004000F);
constexpr int32_t kBadKnd = Own(0x80040010);
constexpr int32_t kDataErrors = Own(0x80040014);
constexpr int32_t kReserved27 = Own(0x80040027);
constexpr int32_t kReserved28 = Own(0x80040028);
constexpr int32_t kReserved29 = Own(0x80040029);
constexpr int32_t kReserved2D = Own(0x8004002D);
constexpr int32_t kDataFileMissing = Own(0x80040032);
constexpr int32_t kDataFileUnreadable = Own(0x80040033);
constexpr int32_t kTemplateMissing = Own(0x8004003C);
constexpr int32_t kTemplateUnreadable = Own(0x8004003D);
constexpr int32_t kTemplateFolderMissing = Own(0x80040046);
constexpr int32_t kTemplateFolderUnreadable = Own(0x80040047);
constexpr int32_t kPrintDocumentFault = Own(0x80040050);
constexpr int32_t kReserved5A = Own(0x8004005A);
constexpr int32_t kNetworkPrinterUnavailable = Own(0x80040063);
// ThrowOut adds no package name to this one or to kPackageDamaged.
constexpr int32_t kCancelled = Own(0x80040064);
constexpr int32_t kNoPrinters = Own(0x80040065);
constexpr int32_t kWrongPrinterName = Own(0x80040066);
constexpr int32_t kWrongCopies = Own(0x80040067);
constexpr int32_t kWrongPageRange = Own(0x80040068);
constexpr int32_t kXmlServiceMissing = Own(0x8004006E);
constexpr int32_t kPlatformServiceBroken = Own(0x80040078);
constexpr int32_t kPackageDamaged = Own(0x80040082);
// A preview asked for outside the GUI thread of a host that runs its own Qt application.
constexpr int32_t kPreviewWrongThread = Own(0x80040083);
constexpr int32_t kEngineBadFormat = Own(0x80050030);
constexpr int32_t kEngineMissing = Own(0x80050035);
constexpr int32_t kEngineFunctionMissing = Own(0x800501C5);

// Every own number, for IsOwnError.
inline constexpr int32_t kOwnNumbers[] = {
    kGeneral, kWrongParameterName, kWrongParameterValue, kNotFormat23, kUnknownXml, kBadVersion,
    kBadKnd, kDataErrors, kReserved27, kReserved28, kReserved29, kReserved2D, kDataFileMissing,
    kDataFileUnreadable, kTemplateMissing, kTemplateUnreadable, kTemplateFolderMissing,
    kTemplateFolderUnreadable, kPrintDocumentFault, kReserved5A, kNetworkPrinterUnavailable,
    kCancelled, kNoPrinters, kWrongPrinterName, kWrongCopies, kWrongPageRange, kXmlServiceMissing,
    kPlatformServiceBroken, kPackageDamaged, kPreviewWrongThread, kEngineBadFormat,
    kEngineMissing, kEngineFunctionMissing};

// True for exactly the numbers of kOwnNumbers.
bool IsOwnError(int32_t number);

}  // namespace kavrinprt::err

namespace kavrinprt {
using err::IsOwnError;
}
